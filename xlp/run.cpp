#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include "reader/messages.h"
#include "reader/traversal.h"
#include "services/conversion_run.h"
#include "services/text_file.h"
#include "xlp/xlp.h"
#include "xlp/xlp_state.h"

XlpWriterState xlpState;

void resetXlpWriterState() { xlpState = XlpWriterState{}; }

std::int32_t nextBlockId() { return xlpState.run.blockIdCounter++; }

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
    return result == FileCopy::Copied || result == FileCopy::WriteFailed;
}

namespace {

constexpr const char* levelFileNames[xlpLevelCount] = {"chapters.xlp", "sections.xlp",
                                                       "subsections.xlp", "subsubsections.xlp"};
constexpr const char* indexFileName = "index.xlp";
constexpr const char* joinedFileName = "tmp1.xlp";
constexpr const char* indexTitle = "WXHELPCONTENTS";

void reportOpenFailure(const std::string& path) { reportError("Cannot open file " + path + "."); }

std::FILE* openForWriting(const std::string& path) {
    std::FILE* file = openWrittenFile(path);
    if (!file) reportOpenFailure(path);
    return file;
}

bool closeRunFiles() {
    bool ok = closeWrittenFile(run.contentsListFile, run.tempContentsFileName);
    for (std::size_t i = 0; i < xlpLevelCount; ++i)
        ok = closeWrittenFile(xlpState.run.levelFiles[i], workingFilePath(levelFileNames[i])) && ok;
    ok = closeWrittenFile(xlpState.run.indexFile, workingFilePath(indexFileName)) && ok;
    return ok;
}

void removeWorkingFiles() {
    std::error_code ec;
    std::filesystem::remove(workingFilePath(joinedFileName), ec);
    for (const char* name : levelFileNames)
        std::filesystem::remove(workingFilePath(name), ec);
    std::filesystem::remove(workingFilePath(indexFileName), ec);
}

bool openRunFiles() {
    run.contentsListFile = openForWriting(run.tempContentsFileName);
    if (!run.contentsListFile) return false;
    for (std::size_t i = 0; i < xlpLevelCount; ++i) {
        xlpState.run.levelFiles[i] = openForWriting(workingFilePath(levelFileNames[i]));
        if (!xlpState.run.levelFiles[i]) return false;
    }
    xlpState.run.indexFile = openForWriting(workingFilePath(indexFileName));
    return xlpState.run.indexFile != nullptr;
}

// Writes the parts one after another into result, replacing result; a result that could
// not be written whole is removed.
bool joinFiles(std::initializer_list<std::string> parts, const std::string& result) {
    std::FILE* out = openForWriting(result);
    if (!out) return false;
    bool ok = true;
    for (const std::string& part : parts) {
        if (!xlpAppendFile(out, part)) {
            reportOpenFailure(part);
            ok = false;
            break;
        }
    }
    if (!closeWrittenFile(out, result)) ok = false;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(result, ec);
    }
    return ok;
}

// The level files and the index are joined in one pass into a working file, which then
// replaces the output, so the output is either whole or, after a failure, absent or as
// it was.
bool joinOutput() {
    const std::string joined = workingFilePath(joinedFileName);
    if (!joinFiles({workingFilePath(levelFileNames[0]), workingFilePath(levelFileNames[1]),
                    workingFilePath(levelFileNames[2]), workingFilePath(levelFileNames[3]),
                    workingFilePath(indexFileName)},
                   joined))
        return false;
    std::error_code ec;
    std::filesystem::rename(joined, *options.outputFileName, ec);
    // The working directory may lie on another file system.
    return !ec || joinFiles({joined}, *options.outputFileName);
}

bool replaceContentsFile() {
    std::error_code ec;
    std::filesystem::rename(run.tempContentsFileName, run.contentsFileName, ec);
    if (ec)
        reportError("Cannot rename " + run.tempContentsFileName + " to " + run.contentsFileName +
                    ".");
    return !ec;
}

void resolveLinks() {
    for (const XlpLink& link : xlpState.run.linkList) {
        auto target = xlpState.run.targetTable.find(link.label);
        if (target != xlpState.run.targetTable.end())
            xlpWriteIndexLine(link.linkId, target->second);
    }
}

bool failRun() {
    setOutputFile(nullptr);
    (void)closeRunFiles();
    std::error_code ec;
    std::filesystem::remove(run.tempContentsFileName, ec);
    removeWorkingFiles();
    return false;
}

} // namespace

void xlpWriteIndexLine(std::int32_t linkId, std::int32_t targetId) {
    xlpWrite(xlpState.run.indexFile,
             std::to_string(linkId) + ' ' + std::to_string(targetId) + '\n');
}

bool xlpRun() {
    xlpState.run = XlpRunState{};
    if (!options.inputFileName || !options.outputFileName) return false;
    if (!openRunFiles()) return failRun();

    xlpWrite(run.contentsListFile, "\\hy-9{" + std::to_string(nextBlockId()) + "}{Contents\n\n}\n");
    setOutputFile(xlpState.run.levelFiles[0]);
    xlpWrite(xlpState.run.indexFile, std::string("\n\\hyindex{\n\"") + indexTitle + "\"\n");

    traverseDocument();

    resolveLinks();
    xlpWrite(xlpState.run.indexFile, "}\n");
    setOutputFile(nullptr);
    xlpState.run.pendingItemLabel = nullptr;
    if (!closeRunFiles()) return failRun();
    if (!replaceContentsFile()) return failRun();

    bool joined = joinOutput();
    removeWorkingFiles();
    return joined;
}
