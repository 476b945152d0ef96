#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/conversion.h"
#include "app/routing.h"
#include "html/html.h"
#include "reader/builtin_macros.h"
#include "reader/document.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "rtf/rtf.h"
#include "services/bibliography.h"
#include "services/init_file.h"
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
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "quillon-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    run.workDirectory = pattern;
    return true;
}

void endWorkingDirectory() {
    if (run.workDirectory.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(run.workDirectory, ec);
    run.workDirectory.clear();
}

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
    reportInfo("Reading LaTeX file...");
    readMacroFile(*options.inputFileName, options.macroFileName);
    (void)loadDocument(*options.inputFileName);

    // An input refused for its size would be converted in part only.
    bool ok = !reader.inputTooLarge && checkRunFiles();
    if (ok) {
        ok = beginWorkingDirectory();
        if (!ok) reportError("Cannot create a directory for working files.");
    }
    if (ok) ok = runWriter();
    // A walk cut short (by its budgets or by the user), or a database refused for its size,
    // left part of the document out.
    if (traversal.walkStopped || reader.inputTooLarge) ok = false;
    endWorkingDirectory();
    if (ok) saveReferences(run.referenceFileName);
    endDocumentRun();
    clearHeadingWritten();
    endRunMessages();
    reportInfo(ok ? "Finished." : "Sorry, unsuccessful.");
    return ok;
}

void readMacroFile(const std::string& inputFileName, const std::string& macroFileName) {
    extendSearchPath(inputFileName);
    std::string path = findInputFile(macroFileName.empty() ? "quillon.ini" : macroFileName);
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
    defineBuiltinMacros();
    defineMacro("ostrel", 0, false);
    initReader();
}

void resetAllState() {
    options = AppOptions{};
    endWorkingDirectory();
    run = RunState{};
    resetEventHandlers();
    resetMacroTable();
    releaseFinishedDocument();
    reader = ReaderState{};
    resetTraversalState();
    resetDocumentSettings();
    resetReferences();
    resetBibliography();
    resetCustomMacros();
    resetRtfWriterState();
    resetHtmlWriterState();
    resetXlpWriterState();
    beginRunMessages();
    startUp();
}
