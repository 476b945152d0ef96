// The walk over the document tree, the events it issues and the output sink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "reader/document.h"

// A pair of event handlers: a writer's own, or the route to the current writer.
struct EventHandlers {
    void (*macro)(std::string_view name, std::int16_t argCount, bool isStart);
    bool (*argument)(std::string_view name, std::int16_t argNo, bool isStart);
    void (*text)(std::string_view text) = nullptr;
};
// Where the walk's events go. The program installs, at start-up, the route that passes
// each to the writer of the conversion mode; without one they go nowhere.
void setEventRoute(EventHandlers route);

// The walk calls macroEvent before (isStart true) and after (false) a macro's arguments.
void macroEvent(std::string_view name, std::int16_t argCount, bool isStart);
// At the start event true walks the argument's children and false skips them; the end
// event comes either way and its result is ignored.
bool argumentEvent(std::string_view name, std::int16_t argNo, bool isStart);
// Plain text that no chunk of the document holds, such as the fields of a bibliography
// database: the writer writes it as it writes the text of a chunk, its characters in its
// own form. A writer without such a handler gets it as it stands.
void textEvent(std::string_view text);

struct TraversalState {
    const DocChunk* currentArg = nullptr;
    bool currentArgOptional = false;
    std::int16_t currentArgCount = 0;
    const DocChunk* next = nullptr;
    // One past the last chunk of next's list: the chunks after next lie side by side
    // up to here.
    const DocChunk* nextListEnd = nullptr;
    std::int16_t outputColumn = 0;
    std::FILE* output1 = nullptr;
    std::FILE* output2 = nullptr;
    bool argumentTextOverride = false;
    std::string argumentTextBuffer;
    // Nesting of traverseChunk calls, re-entrant calls from handlers included.
    int depth = 0;
    bool depthReported = false;
    // Chunk visits left in the current document walk; -1 outside one.
    std::int64_t walkBudget = -1;
    // Bytes the current document walk may still write; -1 outside one.
    std::int64_t outputBudget = -1;
    // A walk of this run was stopped, for writing too much or by its user: its output is
    // incomplete.
    bool walkStopped = false;
    // Chunks visited in the current document walk, and the live chunks it started with.
    std::int64_t visited = 0;
    std::int64_t documentChunks = 0;
};

extern TraversalState traversal;
void resetTraversalState();

// Walks one chunk; following is the chunk after it in its parent's list (or none) and
// becomes nextChunk once the chunk's children have been walked. childrenOnly leaves out
// the chunk's own events, for writing a kept title or label.
void traverseChunk(const DocChunk* chunk, const DocChunk* following, bool childrenOnly);
void traverseDocument();

void outputText(std::string_view text, bool countColumns);
// Counts a costly step of a document walk, such as a new output file, as that many bytes
// of output; false, with the walk stopped, once the walk has written too much. Each
// chunk of the document brings more than its own share of any step, so only a walk
// that copies its text again and again runs out.
bool chargeWalkOutput(std::int64_t bytes);
// Counts a file that a handler copies into the output whole (the previous contents list)
// as that much output of the walk: a document that copies it again and again runs out
// like one that repeats its own text.
bool chargeCopiedFile(const std::string& path);
void setOutputFile(std::FILE* file);
void setOutputFiles(std::FILE* file1, std::FILE* file2);
std::pair<std::FILE*, std::FILE*> currentOutputFiles();

inline const DocChunk* currentArgChunk() { return traversal.currentArg; }
inline bool isCurrentArgOptional() { return traversal.currentArgOptional; }
inline std::int16_t currentArgCount() { return traversal.currentArgCount; }
inline const DocChunk* nextChunk() { return traversal.next; }
// nextChunk and the chunks after it in the same list.
inline ChunkRange<const DocChunk> followingChunks() {
    if (!traversal.next) return {};
    if (traversal.nextListEnd <= traversal.next) return {traversal.next, 1};
    return {traversal.next, static_cast<std::size_t>(traversal.nextListEnd - traversal.next)};
}
inline std::int16_t outputColumn() { return traversal.outputColumn; }
const DocChunk* topLevelChunk();

// The text of the current argument; valid until the next call. Empty before the walk
// has entered any argument.
const std::string& currentArgText();
void chunkText(const DocChunk& chunk);
void setArgumentTextOverride(std::string_view text);
void clearArgumentTextOverride();

// Restores the output files it found when it goes out of scope.
class OutputRedirect {
public:
    OutputRedirect() : saved_(currentOutputFiles()) {}
    ~OutputRedirect() { setOutputFiles(saved_.first, saved_.second); }
    OutputRedirect(const OutputRedirect&) = delete;
    OutputRedirect& operator=(const OutputRedirect&) = delete;

private:
    std::pair<std::FILE*, std::FILE*> saved_;
};

// Holds the argument text override for a made-up argument event.
class ArgumentTextOverride {
public:
    explicit ArgumentTextOverride(std::string_view text) { setArgumentTextOverride(text); }
    ~ArgumentTextOverride() { clearArgumentTextOverride(); }
    ArgumentTextOverride(const ArgumentTextOverride&) = delete;
    ArgumentTextOverride& operator=(const ArgumentTextOverride&) = delete;
};
