#include "reader/traversal.h"

#include <sys/stat.h>

#include <cstring>

#include "reader/messages.h"
#include "reader/parser.h"
#include "reader/progress.h"
#include "reader/source.h"

TraversalState traversal;

namespace {

// Often enough for a window to repaint several times a second on a slow machine, rarely
// enough to cost nothing measurable.
constexpr std::int64_t progressInterval = 4096;

} // namespace

void resetTraversalState() { traversal = TraversalState{}; }

namespace {

EventHandlers eventRoute{};

} // namespace

void setEventRoute(EventHandlers route) { eventRoute = route; }

void macroEvent(std::string_view name, std::int16_t argCount, bool isStart) {
    if (eventRoute.macro) eventRoute.macro(name, argCount, isStart);
}

bool argumentEvent(std::string_view name, std::int16_t argNo, bool isStart) {
    return eventRoute.argument && eventRoute.argument(name, argNo, isStart);
}

void textEvent(std::string_view text) {
    if (eventRoute.text)
        eventRoute.text(text);
    else
        outputText(text, false);
}

namespace {

// Handlers re-enter the walk, so it has to stay recursive. The parser keeps trees about
// 2000 levels deep at most; this bound, which a default 8 MB stack takes with the
// writers' frames in between, catches handlers that keep walking a chunk inside itself.
constexpr int maxTraversalDepth = 3000;

constexpr const char* repeatsTooOften =
    "The document makes the writer repeat its text too often; the rest is left out.";

// Writers walk kept titles again inside headings, so nested headings can multiply the
// work and the output. A document walked once writes at most its text and, for each
// chunk, a bounded amount of markup (a heading's page with its links), so the budgets
// grow with the text and with the chunks: a document of any size fits them several times
// over, and only a walk that keeps repeating itself runs out.
constexpr std::int64_t outputPerChunk = 4096;

void setWalkBudgets() {
    const auto chunks = static_cast<std::int64_t>(liveChunkCount());
    const auto textBytes = static_cast<std::int64_t>(reader.bytesRead + parser.expansionWork);
    traversal.walkBudget = 20000 + 8 * chunks;
    traversal.outputBudget = (std::int64_t{64} << 20) + 32 * textBytes + outputPerChunk * chunks;
}

// The walk stops once either budget is spent, with one message, and the run fails.
void exhaustWalk() {
    if (traversal.walkBudget != 0) reportRunFailure(repeatsTooOften);
    traversal.walkBudget = 0;
    traversal.outputBudget = 0;
    traversal.walkStopped = true;
}

// A stop asked for by the user spends both budgets too, so that every level of the walk
// returns at once, but without the message. Handlers that walk chunks again can bring the
// share to 1 early.
void reportProgress() {
    if (traversal.walkBudget < 0) return;
    double share = traversal.documentChunks > 0 ? static_cast<double>(traversal.visited) /
                                                      static_cast<double>(traversal.documentChunks)
                                                : 1.0;
    if (progressGoesOn(ProgressPhase::Walking, share)) return;
    traversal.walkStopped = true;
    traversal.walkBudget = 0;
    traversal.outputBudget = 0;
}

void enterArgument(const DocChunk* chunk) {
    traversal.currentArg = chunk;
    traversal.currentArgOptional = chunk->optional;
    traversal.currentArgCount = chunk->argCount;
}

void walkChunk(const DocChunk* chunk, const DocChunk* following, const DocChunk* listEnd,
               bool childrenOnly);

void walkChildren(const DocChunk* chunk) {
    const auto children = chunk->children();
    const DocChunk* end = children.empty() ? nullptr : children.back() + 1;
    for (std::size_t i = 0; i < children.size(); ++i)
        walkChunk(children[i], i + 1 < children.size() ? children[i + 1] : nullptr, end, false);
}

// listEnd bounds the list that following belongs to.
void walkChunk(const DocChunk* chunk, const DocChunk* following, const DocChunk* listEnd,
               bool childrenOnly) {
    if (!chunk) return;
    if (traversal.walkBudget == 0) return;
    if (traversal.walkBudget > 0 && --traversal.walkBudget == 0) {
        traversal.walkBudget = 1;
        exhaustWalk();
        return;
    }
    if (++traversal.visited % progressInterval == 0) {
        reportProgress();
        if (traversal.walkBudget == 0) return;
    }
    if (traversal.depth >= maxTraversalDepth) {
        if (!traversal.depthReported)
            reportError("The document is nested too deeply; its innermost part is left out.");
        traversal.depthReported = true;
        return;
    }
    ++traversal.depth;
    switch (chunk->kind) {
    case ChunkKind::Macro: {
        const std::string_view name = chunk->name();
        if (macroIgnored(name)) break;
        if (!childrenOnly) macroEvent(name, chunk->argCount, true);
        walkChildren(chunk);
        traversal.next = following;
        traversal.nextListEnd = listEnd;
        if (!childrenOnly) macroEvent(name, chunk->argCount, false);
        break;
    }
    case ChunkKind::Arg:
        enterArgument(chunk);
        if (childrenOnly || argumentEvent(chunk->name(), chunk->argNo, true)) walkChildren(chunk);
        enterArgument(chunk);
        traversal.next = following;
        traversal.nextListEnd = listEnd;
        if (!childrenOnly) argumentEvent(chunk->name(), chunk->argNo, false);
        break;
    case ChunkKind::Text:
        outputText(chunk->value(), true);
        break;
    }
    --traversal.depth;
}

} // namespace

void traverseChunk(const DocChunk* chunk, const DocChunk* following, bool childrenOnly) {
    walkChunk(chunk, following, following ? following + 1 : nullptr, childrenOnly);
}

void traverseDocument() {
    traversal.depthReported = false;
    traversal.visited = 0;
    traversal.documentChunks = static_cast<std::int64_t>(liveChunkCount());
    setWalkBudgets();
    traverseChunk(topLevelChunk(), nullptr, false);
    traversal.walkBudget = -1;
    traversal.outputBudget = -1;
}

void outputText(std::string_view text, bool countColumns) {
    if (text.empty()) return;
    if (countColumns) {
        // The column counts from the last line end; most text holds no line end or ends
        // in one, so the search runs backwards with the library's block scan.
        std::size_t lineStart = 0;
        if (const void* lf = memrchr(text.data(), '\n', text.size()))
            lineStart = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        if (const void* cr = memrchr(text.data() + lineStart, '\r', text.size() - lineStart))
            lineStart = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) + 1;
        if (lineStart > 0) traversal.outputColumn = 0;
        traversal.outputColumn =
            static_cast<std::int16_t>(traversal.outputColumn + (text.size() - lineStart));
    }
    if (traversal.outputBudget >= 0 &&
        !chargeWalkOutput(static_cast<std::int64_t>(text.size()) *
                          ((traversal.output1 ? 1 : 0) + (traversal.output2 ? 1 : 0))))
        return;
    // The walk is the only thread writing, so the stream lock buys nothing here.
    if (traversal.output1) fwrite_unlocked(text.data(), 1, text.size(), traversal.output1);
    if (traversal.output2) fwrite_unlocked(text.data(), 1, text.size(), traversal.output2);
}

bool chargeWalkOutput(std::int64_t bytes) {
    if (traversal.outputBudget < 0) return true;
    if (bytes > traversal.outputBudget) {
        exhaustWalk();
        return false;
    }
    traversal.outputBudget -= bytes;
    return true;
}

bool chargeCopiedFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return chargeWalkOutput(0);
    return chargeWalkOutput(static_cast<std::int64_t>(info.st_size));
}

void setOutputFile(std::FILE* file) { setOutputFiles(file, nullptr); }

void setOutputFiles(std::FILE* file1, std::FILE* file2) {
    traversal.output1 = file1;
    traversal.output2 = file2;
}

std::pair<std::FILE*, std::FILE*> currentOutputFiles() {
    return {traversal.output1, traversal.output2};
}

const std::string& currentArgText() {
    if (!traversal.argumentTextOverride) {
        traversal.argumentTextBuffer.clear();
        if (traversal.currentArg) chunkText(*traversal.currentArg);
    }
    return traversal.argumentTextBuffer;
}

namespace {

// A literal \verb text as it could be written in the source, between delimiters that it
// does not hold, so that it reads back the same; false when it holds every candidate.
bool verbText(const DocChunk& chunk) {
    if (chunk.children().size() != 1 || chunk.children()[0]->children().size() != 1) return false;
    const DocChunk& text = *chunk.children()[0]->children()[0];
    if (text.kind != ChunkKind::Text) return false;
    const std::string_view literal = text.value();
    for (char delimiter : std::string_view("|!+=/@:;'\"^")) {
        if (literal.find(delimiter) != std::string::npos) continue;
        std::string& out = traversal.argumentTextBuffer;
        out += "\\verb";
        out += delimiter;
        out += literal;
        out += delimiter;
        return true;
    }
    return false;
}

} // namespace

void chunkText(const DocChunk& chunk) {
    std::string& out = traversal.argumentTextBuffer;
    switch (chunk.kind) {
    case ChunkKind::Macro: {
        if (macroIgnored(chunk.name())) return;
        if (chunk.name() == "verb" && verbText(chunk)) return;
        out += '\\';
        out += chunk.name();
        for (const DocChunk* child : chunk.children()) {
            out += '{';
            chunkText(*child);
            out += '}';
        }
        break;
    }
    case ChunkKind::Arg:
        for (const DocChunk* child : chunk.children()) chunkText(*child);
        break;
    case ChunkKind::Text:
        out += chunk.value();
        break;
    }
}

void setArgumentTextOverride(std::string_view text) {
    traversal.argumentTextBuffer.assign(text);
    traversal.argumentTextOverride = true;
}

void clearArgumentTextOverride() { traversal.argumentTextOverride = false; }
