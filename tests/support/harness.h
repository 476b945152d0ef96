// Shared test helpers: a clean program state, captured messages, scratch directories,
// the tree dump and the event trace.
#pragma once

#include <string>
#include <vector>

#include "reader/document.h"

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
std::string shellQuoted(const std::string& text);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// \name for macros, {…} or […] for arguments, quoted text: \section{A}b gives
// \toplevel{\section{"A"}"b\n"}.
std::string dumpChunk(const DocChunk& chunk);

// Installs recording handlers in every mode's slot; the trace reads
// <section/1 (macro start) (section:1 (argument start) "A" (text) )section:1 >section/1.
void startEventTrace();
std::string eventTrace();
// Parses source text as a whole document (written to a scratch file) and returns its root.
const DocChunk* parseSource(const std::string& source);
