#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/conversion.h"
#include "app/routing.h"
#include "html/html.h"
#include "reader/builtin_macros.h"
#include "reader/document.h"
#include "reader/parser.h"
#include "reader/progress.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "rtf/rtf.h"
#include "services/bibliography.h"
#include "services/init_file.h"
#include "services/output_set.h"
#include "services/references.h"
#include "services/settings.h"
#include "services/text_file.h"
#include "xlp/xlp.h"

namespace {

FileChoosers choosers;

std::string modeExtension() {
    switch (options.conversionMode) {
    case ConversionMode::Xlp: return "xlp";
    case ConversionMode::Html: return "html";
    case ConversionMode::Rtf: break;
    }
    return "rtf";
}

bool runWriter() {
    switch (options.conversionMode) {
    case ConversionMode::Xlp: return xlpRun();
    case ConversionMode::Html: return htmlRun();
    case ConversionMode::Rtf: break;
    }
    return rtfRun();
}

} // namespace

void setFileChoosers(FileChoosers newChoosers) { choosers = std::move(newChoosers); }

const FileChoosers& fileChoosers() { return choosers; }

void chooseInputFile(bool force) {
    if (!force && options.inputFileName) return;
    if (!choosers.choose) {
        reportError("No input file given, and no display to ask for one.");
        return;
    }
    std::string current = options.inputFileName.value_or("");
    auto picked = choosers.choose("Choose LaTeX input file", directoryPart(current),
                                  namePart(current), "tex", "*.tex");
    if (!picked) return;
    options.inputFileName = *picked;
    if (choosers.setWindowTitle) choosers.setWindowTitle("Quillon [" + namePart(*picked) + "]");
    options.outputFileName.reset();
}

void chooseOutputFile(bool force) {
    std::string ext = modeExtension();
    std::string dir;
    if (options.outputFileName)
        dir = directoryPart(*options.outputFileName);
    else if (options.inputFileName)
        dir = directoryPart(*options.inputFileName);
    if (!force && options.outputFileName) return;
    if (!choosers.choose) {
        reportError("No output file given, and no display to ask for one.");
        return;
    }
    auto picked = choosers.choose("Choose output file", dir,
                                  namePart(options.outputFileName.value_or("")), ext, "*." + ext);
    if (picked) options.outputFileName = *picked;
}

bool beginWorkingDirectory() {
    endWorkingDirectory();
    std::error_code ec;
    std::string pattern = std::filesystem::temp_directory_path(ec).native();
    if (ec) pattern = "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += "quillon-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    run.workDirectory = pattern;
    removeOnSignal(run.workDirectory, true);
    return true;
}

void endWorkingDirectory() {
    if (run.workDirectory.empty()) return;
    // The writers remove their working files as they finish; only what a failed run
    // left behind needs the folder listed.
    if (::rmdir(run.workDirectory.c_str()) != 0) {
        std::error_code ec;
        std::filesystem::remove_all(run.workDirectory, ec);
    }
    run.workDirectory.clear();
    forgetRemovalsOnSignal();
}

namespace {

bool outputFolderUsable(const std::string& output) {
    std::string folder = directoryPart(output);
    if (folder.empty()) folder = ".";
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

bool runConversion() {
    chooseInputFile(false);
    chooseOutputFile(false);
    if (!options.inputFileName || !options.outputFileName) return false;

    run.outputBaseName = *options.outputFileName;
    stripExtension(run.outputBaseName);
    run.contentsFileName = run.outputBaseName + ".con";
    run.tempContentsFileName = run.outputBaseName + ".cn1";
    run.referenceFileName = run.outputBaseName + ".ref";

    beginRunMessages();
    if (fileCanBeRead(run.referenceFileName)) loadReferences(run.referenceFileName);

    if (!sourceCanBeRead(*options.inputFileName)) {
        reportError("Cannot open input file! (" + *options.inputFileName + ")");
        endDocumentRun();
        endRunMessages();
        return false;
    }
    // Every mode says the same when its files cannot go where the user asked, before
    // anything is written.
    if (!outputFolderUsable(*options.outputFileName)) {
        reportError("Cannot open output file! (" + *options.outputFileName + ")");
        endDocumentRun();
        endRunMessages();
        return false;
    }
    reportInfo("Reading LaTeX file...");
    clearProgressStop();
    // The names the initialisation file and \newcommand define are the run's own: a later
    // run (the second of -twice above all) must read its document as this one did.
    const std::size_t macrosBeforeRun = macroTable.entries.size();
    readMacroFile(*options.inputFileName, options.macroFileName);
    (void)loadDocument(*options.inputFileName);

    // An input refused for its size, or whose reading the user stopped, would be converted
    // in part only.
    bool ok = !reader.inputTooLarge && !progressStopped() && checkRunFiles();
    if (ok) {
        ok = beginWorkingDirectory();
        if (!ok) reportError("Cannot create a directory for working files.");
    }
    if (ok) ok = runWriter();
    // A walk cut short (by its budgets or by the user), or a database refused for its size,
    // left part of the document out.
    if (traversal.walkStopped || reader.inputTooLarge) ok = false;
    endWorkingDirectory();
    if (ok) ok = saveReferences(run.referenceFileName);
    if (ok) ok = checkStagedFiles();
    // The new files replace the previous conversion together, or not at all.
    if (ok)
        ok = runOutputs.commit();
    else
        runOutputs.rollback();
    endDocumentRun();
    truncateMacroTable(macrosBeforeRun);
    clearHeadingWritten();
    endRunMessages();
    reportInfo(ok ? "Finished." : "Sorry, unsuccessful.");
    return ok;
}

void readMacroFile(const std::string& inputFileName, const std::string& macroFileName) {
    extendSearchPath(inputFileName);
    std::string path = findInitFile(macroFileName.empty() ? "quillon.ini" : macroFileName);
    if (path.empty()) return;
    reader.filesRead.push_back({path, FileRead::Kind::Initialisation});
    (void)readInitFile(path);
}

void endDocumentRun() {
    resetDocument();
    resetRtfHeadingCounters();
    resetDocumentSettingsForRun();
    resetReferences();
    resetBibliography();
}

void startUp() {
    installSignalCleanup();
    installEventRoute();
    defineBuiltinMacros();
    defineMacro("ostrel", 0, false);
    initReader();
}

namespace {

// What runs and tests change, everything but the macro table and the reader.
void resetRunState() {
    options = AppOptions{};
    endWorkingDirectory();
    runOutputs.rollback();
    run = RunState{};
    resetEventHandlers();
    releaseFinishedDocument();
    resetTraversalState();
    setProgressHook(nullptr);
    clearProgressStop();
    resetDocumentSettings();
    resetReferences();
    resetBibliography();
    resetCustomMacros();
    resetRtfWriterState();
    resetHtmlWriterState();
    resetXlpWriterState();
    beginRunMessages();
}

} // namespace

void resetAllState() {
    resetRunState();
    expansionBudget = ExpansionBudget{};
    resetMacroTable();
    reader = ReaderState{};
    startUp();
}

void restoreStartUpState(std::size_t macros) {
    resetRunState();
    restartReader();
    truncateMacroTable(macros);
}
