// Shared test helpers: a clean program state, captured messages, scratch directories,
// the tree dump and the event trace.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reader/document.h"

// The lines, each followed by "|": one expected string for a list of messages.
std::string join(const std::vector<std::string>& lines);
// The fixed header every RTF output begins with.
extern const std::string rtfHeaderText;
// A joined list of messages about one file, each with the file's name after it in
// parentheses, as the readers of the initialisation file and databases write them.
std::string eachNaming(const std::string& joined, const std::string& file);

// resetAllState plus a message sink that records into capturedErrors / capturedInfos.
void resetForTest();
extern std::vector<std::string> capturedErrors;
extern std::vector<std::string> capturedInfos;

// A fresh directory removed when the object dies; the test's working directory while it lives.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
};

// Runs a shell command; the exit status (-1 when it did not exit) and its standard output.
struct CommandOutcome {
    int status;
    std::string output;
};
CommandOutcome runCommand(const std::string& command);
// Runs a shell command with no display named, in dir unless it is empty, so that the
// program's errors come to standard error instead of question boxes.
CommandOutcome runWithoutDisplay(const std::string& command, const std::string& dir = {});
std::string shellQuoted(const std::string& text);

// A file in memory: what is written to file() reads back with text().
class MemoryFile {
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::FILE* file() const { return file_; }
    std::string text();

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// A memory file that is the walk's only output while it lives.
class OutputCapture : public MemoryFile {
public:
    OutputCapture();
    ~OutputCapture();
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// \name for macros, {…} or […] for arguments, quoted text: \section{A}b gives
// \toplevel{\section{"A"}"b\n"}.
std::string dumpChunk(const DocChunk& chunk);

// Installs recording handlers in every mode's slot; the trace reads
// <section/1 (macro start) (section:1 (argument start) "A" (text) )section:1 >section/1.
void startEventTrace();
std::string eventTrace();
// Trees built by hand, for tests that feed a writer without the parser. The chunks below
// the one a pointer holds are in the document, until its next release.
using ChunkPtr = std::unique_ptr<DocChunk>;
struct ArgContent {
    bool optional = false;
    std::vector<ChunkPtr> content;
};
ChunkPtr textChunk(const std::string& value);
// Gives parent copies of the chunks as its children.
void setChildren(DocChunk& parent, const std::vector<ChunkPtr>& children);
// A Macro chunk with one Arg chunk per entry, numbered from 1, all counting the same total.
ChunkPtr macroChunk(const std::string& name, std::vector<ArgContent> args);
template <class... C> std::vector<ChunkPtr> chunkList(C... chunks) {
    std::vector<ChunkPtr> list;
    (list.push_back(std::move(chunks)), ...);
    return list;
}

// Parses source text as a whole document (written to a scratch file) and returns its root.
const DocChunk* parseSource(const std::string& source);
