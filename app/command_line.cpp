/*
 * Reads argv in two separate passes over the same layout, up to two file names and then switches.
 * The first changes no options, so main can answer a help or version request before start-up. The
 * second fills the shared options; on a bad switch it reports the error, clears commandLineValid
 * and reads on, so one run shows every mistake. Both passes must agree on where the switches begin
 * and that -macros consumes an argument.
 */
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion.h"
#include "reader/source.h"
#include "services/init_file.h"
#include "services/text_file.h"

namespace {

// The switches follow at most two file names; "-macros" takes the next argument whatever
// it looks like.
int firstSwitch(int argc, const char* const* argv) {
    // Index 0 is skipped as the program name. For "quillon a.tex b.rtf -html" the result is 3;
    // with no arguments it is 1, and the caller's loop does not run.
    int i = 1;
    if (i < argc && argv[i][0] != '-') {
        ++i;
        if (i < argc && argv[i][0] != '-') ++i;
    }
    return i;
}

// The run looks for the initialisation file along the search path that its input extends,
// then among the macro files that come with the program.
bool initFileCanBeFound(const std::string& name) {
    extendSearchPath(options.inputFileName.value_or(""));
    return !findInitFile(name).empty();
}

} // namespace

const char* quillonVersion() { return QUILLON_VERSION; }

// The first help or version switch wins. Unknown switches are passed over here and left to
// parseCommandLine; in "-macros --help" the second word is a file name, so the answer is Convert.
CommandLineRequest informationRequest(int argc, const char* const* argv) {
    for (int i = firstSwitch(argc, argv); i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-macros")
            ++i;
        else if (arg == "--help" || arg == "-h")
            return CommandLineRequest::Help;
        else if (arg == "--version")
            return CommandLineRequest::Version;
    }
    return CommandLineRequest::Convert;
}

std::string usageText() {
    std::string text =
        "Usage: quillon [input] [output] [switches]\n"
        "\n"
        "Converts a LaTeX document into linear RTF, WinHelp RTF, HTML pages or XLP hypertext.\n"
        "Given no file names, or -interactive, it opens the main window (this needs a display).\n"
        "\n"
        "Switches:\n"
        "    -rtf                write linear RTF (the default), or WinHelp RTF after -winhelp\n"
        "    -winhelp            write WinHelp RTF\n"
        "    -html               write HTML pages: OUTPUT_contents.html, OUTPUT1.html, ...\n"
        "    -xlp                write an XLP hypertext file\n"
        "    -twice              convert twice, so that contents and references are resolved\n"
        "    -macros <filename>  read settings and custom macros from this file, not quillon.ini\n"
        "    -interactive        open the main window even when file names are given\n"
        "    -h, --help          show this text and exit\n"
        "    --version           show the version and exit\n"
        "\n"
        "Exit status: 0 when every run succeeded; 1 when a run failed, a switch was not\n"
        "valid or the initialisation file named by -macros cannot be opened.\n"
        "\n";
    const std::vector<std::string> pages = manualPageCandidates();
    std::string found;
    // The first readable candidate is kept. The text for a missing manual names pages[0] and
    // pages[1], so the list must hold at least two entries.
    for (const std::string& page : pages)
        if (found.empty() && fileCanBeRead(page)) found = page;
    if (!found.empty())
        text += "The manual: " + found +
                "\n(the Help command of the main window shows it; see also man quillon)\n";
    else
        text += "The manual: not found at " + pages[0] + "\nnor at " + pages[1] +
                " (see man quillon)\n";
    return text;
}

void parseCommandLine(int argc, const char* const* argv) {
    int i = 1;
    // An empty argument counts as a file name, because its first character is the terminator and
    // not a dash. A third name falls through to the loop and is reported as an invalid switch.
    if (i < argc && argv[i][0] != '-') {
        options.inputFileName = argv[i++];
        if (i < argc && argv[i][0] != '-') options.outputFileName = argv[i++];
    }
    bool macroFileNamed = false;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-winhelp") {
            // The last mode switch wins, but winHelp is never cleared here: "-winhelp -rtf" still
            // gives WinHelp RTF.
            options.conversionMode = ConversionMode::Rtf;
            options.winHelp = true;
        } else if (arg == "-interactive") {
            options.interactiveMode = true;
        } else if (arg == "-rtf") {
            options.conversionMode = ConversionMode::Rtf;
        } else if (arg == "-html") {
            options.conversionMode = ConversionMode::Html;
        } else if (arg == "-xlp") {
            options.conversionMode = ConversionMode::Xlp;
        } else if (arg == "-twice") {
            options.runTwice = true;
        } else if (arg == "-macros") {
            if (i + 1 < argc) {
                // The extra increment keeps the name from being read as a switch: "-macros -html"
                // names a file and leaves the mode alone. A repeated -macros replaces the earlier
                // name, and only the last is looked up after the loop.
                options.macroFileName = argv[++i];
                macroFileNamed = true;
            } else {
                reportError("Switch -macros needs a file name.");
                options.commandLineValid = false;
            }
        } else {
            reportError("Invalid switch " + std::string(arg) + ".\n");
            options.commandLineValid = false;
        }
    }
    // A file the user named and that is not there would otherwise be passed over in
    // silence, and the document converted without its macros.
    if (macroFileNamed && (options.macroFileName.empty() || !initFileCanBeFound(options.macroFileName))) {
        reportError("Cannot open initialisation file " + options.macroFileName + ".");
        options.commandLineValid = false;
    }
    // Switches alone do not start a batch run: "quillon -html" asks for the window with HTML mode
    // already set.
    if (!options.inputFileName && !options.outputFileName) options.interactiveMode = true;
}
