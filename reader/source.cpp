#include "reader/source.h"

#include "reader/traversal.h"

ReaderState reader;

void initReader() {}
bool loadDocument(const std::string&, const std::string&) { return false; }
void resetDocument() {}
bool readLine(std::string&) { return false; }
std::string findInputFile(const std::string&) { return {}; }
const DocChunk* topLevelChunk() { return reader.root.get(); }
