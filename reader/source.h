// Reading the LaTeX source line by line, and loading and releasing a document.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/document.h"

struct InputFile {
    std::string text; // whole file, line ends already folded to line feeds
    std::size_t pos = 0;
    std::string path;
    bool verbatimInput = false; // opened by \verbatiminput
};

struct ReaderState {
    std::vector<InputFile> inputFileStack; // entry 0 is the main input file
    int depth = 0;                         // -1 once the main file has ended
    bool inVerbatim = false;
    bool inVerbatimInput = false;
    std::vector<std::string> skippedInputFiles;
    std::vector<std::string> inputSearchPath;
    std::string lineBuffer;
    std::string workBuffer;
    std::string inputBaseName;
    std::string bibFileName;     // "%s.bb" beside the input
    std::string tempBibFileName; // "%s.bb1" beside the input
    std::unique_ptr<DocChunk> root;
};

extern ReaderState reader;

void initReader();
// Reads the initialisation file and parses the input into the root chunk; true when the
// input was opened and parsed. iniFileName may be empty for "quillon.ini".
bool loadDocument(const std::string& inputFileName, const std::string& iniFileName);
// Releases the tree and the per-run tables after a conversion run.
void resetDocument();
// Returns true only when the main input file ended during this read.
bool readLine(std::string& buffer);
// The path under which a source, database or initialisation file opens, or empty.
std::string findInputFile(const std::string& name);
