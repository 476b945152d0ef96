// Reading the LaTeX source line by line, and loading and releasing a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "reader/document.h"
#include "reader/text_input.h"

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// An input file read in blocks: text holds the part not yet consumed, with every carriage
// return plus line feed already folded to one line feed.
struct InputFile {
    std::unique_ptr<std::FILE, FileCloser> file;
    std::uint64_t bytesTaken = 0; // read from the file so far
    bool sizeKnown = false;       // a regular file, whose size counted in bytesRead at opening
    std::uint64_t size = 0;       // when known
    std::string text;
    // A text handed in with no carriage return, which folding would leave as it is, is
    // read where it lies instead of from text.
    std::string_view handedIn;
    bool readHandedIn = false;
    std::size_t pos = 0;
    bool ended = false;         // the file has no more blocks
    LineEndFolder lineEnds;
    std::string path;
    bool verbatimInput = false; // opened by \verbatiminput
    std::size_t lineNumber = 1;  // of the next line to read
    std::string_view content() const { return readHandedIn ? handedIn : std::string_view(text); }
};

// A file that a run read, under the name it was opened by.
struct FileRead {
    enum class Kind : std::int8_t { Input, Included, VerbatimInput, Initialisation, Database, Picture };
    std::string path;
    Kind kind;
};

// Include directives open at most this many files at once, the main file included;
// this is also what stops a file that includes itself.
constexpr std::size_t maxOpenInputFiles = 15;

// No input file is read beyond this many bytes: a larger one, or one that never ends
// (a device, a pipe), is refused and fails the run.
constexpr std::uint64_t maxInputFileBytes = std::uint64_t{2} << 30;

// Bytes handed in to stand for the file at path.
struct SourceText {
    std::string path;
    std::string_view bytes;
};

struct ReaderState {
    std::vector<InputFile> inputFileStack; // entry 0 is the main input file
    int depth = 0;                         // -1 once the main file has ended
    bool inVerbatim = false;
    bool inVerbatimInput = false;
    // A \verbatiminput file ended in the middle of a line: that line went out first and
    // the closing "\end{verbatim}" line comes with the next read.
    bool verbatimEndPending = false;
    std::vector<std::string> skippedInputFiles;
    std::vector<std::string> inputSearchPath;
    std::string lineBuffer;
    std::string workBuffer; // pending text of the parser; writers' scratch between parses
    std::string inputBaseName;
    std::string bibFileName;     // "%s.bb" beside the input
    std::string tempBibFileName; // "%s.bb1" beside the input
    // Bytes of all source files read for the current document; bounds macro expansion.
    std::size_t bytesRead = 0;
    // Where the line last read began, for messages.
    std::size_t currentLineNumber = 0;
    std::string currentFileName;
    // A file was opened or ended since currentFileName was taken: the next line to begin
    // takes the name of the file it begins in.
    bool fileChanged = true;
    std::unique_ptr<DocChunk> root;
    // The files the current run has read, as opened: sources and the initialisation file
    // while loading, databases and pictures during the walk. The run must write none of
    // them.
    std::vector<FileRead> filesRead;
    // An input of the current run was larger than inputByteLimit; the run fails.
    bool inputTooLarge = false;
    std::uint64_t inputByteLimit = maxInputFileBytes;
    // Paths opened for the current document, and the bytes of files opened again. A file
    // that includes itself more than once would be read exponentially often within the
    // nesting limit, so repeated reading has a budget, as macro expansion has.
    std::unordered_set<std::string> openedPaths;
    std::size_t repeatedBytes = 0;
    bool repeatsReported = false;
    // While any are given, sources are read from these alone and the disk is not asked;
    // the fuzz targets hand in their inputs so. The bytes belong to the caller.
    std::vector<SourceText> sourceTexts;
};

extern ReaderState reader;

void initReader();
// The reader as initReader left it, with the memory of its buffers kept for the next
// document; the macro table is the caller's to put back.
void restartReader();
// After a document was only read, the writers' and services' state is as it was: puts back
// the reader, the traversal, the custom macros and the run's message count, and cuts the
// macro table back to its first `macros` entries, which must be what start-up defined.
void restoreReaderStartUp(std::size_t macros);
// Parses the input into the root chunk; true when the input was opened and parsed.
bool loadDocument(const std::string& inputFileName);
// Adds the input's directory, then each directory in TEXINPUT, to the search path;
// loadDocument does this too, and the conversion run does it first so that the
// initialisation file is looked for there.
void extendSearchPath(const std::string& inputFileName);
// Ends the reading of a document: clears the reader's per-run tables and the custom
// macros, and sets the finished tree aside; it is freed by the next loadDocument or by
// releaseFinishedDocument.
void resetDocument();
void releaseFinishedDocument();
// Returns true only when the main input file ended during this read; the buffer may
// then still hold its last line, which had no line feed.
bool readLine(std::string& buffer);
// True once the main file and everything it included have been read to the end.
inline bool sourceEnded() {
    return !reader.verbatimEndPending && (reader.depth < 0 || reader.inputFileStack.empty());
}
// True for a source that opens for reading: a file, or a text handed in under that path.
bool sourceCanBeRead(const std::string& path);
// The path under which a source, database or initialisation file opens, or empty: the
// name as written, then each directory of the search path.
std::string findInputFile(const std::string& name);
// Reports an input refused for its size, naming it, and marks the run as failed.
void refuseLargeInput(const std::string& path);
