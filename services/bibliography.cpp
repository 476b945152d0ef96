#include "services/bibliography.h"

RefEntry* addCitation(std::string_view) { return nullptr; }
void bibliographyStep(std::string_view) {}
bool readBibFile(const std::string&) { return false; }
void resolveCitations() {}
void writeBibliography() {}
void resetBibliography() {}
