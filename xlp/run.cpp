/*
 * Runs one conversion into a single hypertext output, built from four level files and a link
 * index. xlpRun resets the run state, opens the working files, lets the document traversal fill
 * them, then resolves the links and joins the parts in order. Blocks share one id counter, and
 * links and targets meet in the tables of xlpState.run. Links can be resolved only after the
 * traversal, and the working files must be flushed before they are joined and closed before they
 * are removed.
 */
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "reader/messages.h"
#include "reader/traversal.h"
#include "services/conversion_run.h"
#include "services/output_set.h"
#include "services/text_file.h"
#include "xlp/xlp.h"
#include "xlp/xlp_state.h"

XlpWriterState xlpState;

void resetXlpWriterState() { xlpState = XlpWriterState{}; }

std::int32_t nextBlockId() { return xlpState.run.blockIdCounter++; }

// Leaves the last brace open, so the caller has to write the block's text and the closing brace.
// With the counter at 7, kind 2 gives "\hy-2{7}{" and moves the counter to 8.
std::string xlpBlockOpener(int kind) {
    std::string opener = "\\hy-";
    opener += std::to_string(kind);
    opener += '{';
    opener += std::to_string(nextBlockId());
    opener += "}{";
    return opener;
}

void xlpWrite(std::FILE* file, std::string_view text) {
    if (file && !text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

bool xlpAppendFile(std::FILE* out, const std::string& path) {
    // A failed write shows in the output file's error flag when it is closed.
    FileCopy result = appendFileTo(out, path);
    // The result tells only whether the source could be read, so a failed write still counts as
    // true here.
    return result == FileCopy::Copied || result == FileCopy::WriteFailed;
}

namespace {

constexpr const char* levelFileNames[xlpLevelCount] = {"chapters.xlp", "sections.xlp",
                                                       "subsections.xlp", "subsubsections.xlp"};
constexpr const char* indexFileName = "index.xlp";
constexpr const char* indexTitle = "WXHELPCONTENTS";

void reportOpenFailure(const std::string& path) { reportError("Cannot open file " + path + "."); }

std::FILE* openForWriting(const std::string& path) {
    std::FILE* file = openWorkingFile(path);
    if (!file) reportOpenFailure(path);
    return file;
}

// The index takes the slot after the level files, number 4 of 0 to 4.
const std::string& indexPath() { return xlpState.run.workingPaths[xlpLevelCount]; }

bool closeRunFiles() {
    bool ok = closeWrittenFile(run.contentsListFile, run.contentsFileName);
    // The call stands before "&& ok" so that an earlier failure cannot short-circuit it and leave
    // later files open.
    for (std::size_t i = 0; i < xlpLevelCount; ++i)
        ok = closeWrittenFile(xlpState.run.levelFiles[i], xlpState.run.workingPaths[i]) && ok;
    ok = closeWrittenFile(xlpState.run.indexFile, indexPath()) && ok;
    return ok;
}

// The working files stay open to be read back into the output.
bool flushRunFiles() {
    bool ok = closeWrittenFile(run.contentsListFile, run.contentsFileName);
    for (std::size_t i = 0; i < xlpLevelCount; ++i)
        ok = flushWrittenFile(xlpState.run.levelFiles[i], xlpState.run.workingPaths[i]) && ok;
    ok = flushWrittenFile(xlpState.run.indexFile, indexPath()) && ok;
    return ok;
}

void removeWorkingFiles() {
    for (const std::string& path : xlpState.run.workingPaths) ::unlink(path.c_str());
}

// The contents list is staged beside its target and put in place by the run when it has
// succeeded; the level files and the index are working files.
bool openRunFiles() {
    run.contentsListFile = runOutputs.stage(run.contentsFileName);
    if (!run.contentsListFile) {
        reportOpenFailure(run.contentsFileName);
        return false;
    }
    for (std::size_t i = 0; i < xlpLevelCount; ++i) {
        xlpState.run.levelFiles[i] = openForWriting(xlpState.run.workingPaths[i]);
        if (!xlpState.run.levelFiles[i]) return false;
    }
    xlpState.run.indexFile = openForWriting(indexPath());
    return xlpState.run.indexFile != nullptr;
}

// The level files and the index, in one pass, into a new file staged for the output.
bool joinOutput() {
    const std::string& output = *options.outputFileName;
    const int out = runOutputs.stageDescriptor(output);
    if (out < 0) {
        reportOpenFailure(output);
        return false;
    }
    // Same order as workingPaths, so that index i names the right file when a part cannot be read.
    std::array<std::FILE*, xlpLevelCount + 1> parts;
    std::copy(xlpState.run.levelFiles.begin(), xlpState.run.levelFiles.end(), parts.begin());
    parts.back() = xlpState.run.indexFile;
    bool ok = true;
    bool written = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const FileCopy copy = appendWorkingFile(out, parts[i]);
        // A failed write is told as the output's, once it is closed.
        if (copy == FileCopy::WriteFailed) written = false;
        // A write failure does not end the loop, so a later part that cannot be read is still
        // reported.
        if (copy == FileCopy::Copied || copy == FileCopy::WriteFailed) continue;
        reportOpenFailure(xlpState.run.workingPaths[i]);
        ok = false;
        break;
    }
    // Closing can be the first point at which a write error shows, so it counts as one.
    if (::close(out) != 0) written = false;
    if (!written) reportError("Cannot write file " + output + ".");
    return written && ok;
}

void resolveLinks() {
    for (const XlpLink& link : xlpState.run.linkList) {
        // A link whose label was never registered gets no index line.
        auto target = xlpState.run.targetTable.find(link.label);
        if (target != xlpState.run.targetTable.end())
            xlpWriteIndexLine(link.linkId, target->second);
    }
}

// Detaches the output before the files are closed, since it may still point at a level file.
bool failRun() {
    setOutputFile(nullptr);
    (void)closeRunFiles();
    removeWorkingFiles();
    return false;
}

} // namespace

void xlpWriteIndexLine(std::int32_t linkId, std::int32_t targetId) {
    xlpWrite(xlpState.run.indexFile,
             std::to_string(linkId) + ' ' + std::to_string(targetId) + '\n');
}

bool xlpRun() {
    // Only the run part is reset; the list and column state beside it carries over. The file
    // pointers become null, so a run that fails halfway through opening holds no stale ones.
    xlpState.run = XlpRunState{};
    if (!options.inputFileName || !options.outputFileName) return false;
    for (std::size_t i = 0; i < xlpLevelCount; ++i)
        xlpState.run.workingPaths[i] = workingFilePath(levelFileNames[i]);
    xlpState.run.workingPaths[xlpLevelCount] = workingFilePath(indexFileName);
    if (!openRunFiles()) return failRun();

    // The counter has just been reset, so the contents block takes id 0 and document blocks start
    // at 1.
    xlpWrite(run.contentsListFile, "\\hy-9{" + std::to_string(nextBlockId()) + "}{Contents\n\n}\n");
    setOutputFile(xlpState.run.levelFiles[0]);
    xlpWrite(xlpState.run.indexFile, std::string("\n\\hyindex{\n\"") + indexTitle + "\"\n");

    traverseDocument();

    resolveLinks();
    // Closes the brace opened by \hyindex, so every link line has to be written before it.
    xlpWrite(xlpState.run.indexFile, "}\n");
    setOutputFile(nullptr);
    // This points into the document tree without owning it, so it must not outlast the run.
    xlpState.run.pendingItemLabel = nullptr;
    if (!flushRunFiles()) return failRun();

    bool joined = joinOutput();
    if (!closeRunFiles()) joined = false;
    removeWorkingFiles();
    return joined;
}
