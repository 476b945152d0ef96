#include <string>
#include <string_view>

#include "app/conversion.h"

void parseCommandLine(int argc, const char* const* argv) {
    int i = 1;
    if (i < argc && argv[i][0] != '-') {
        options.inputFileName = argv[i++];
        if (i < argc && argv[i][0] != '-') options.outputFileName = argv[i++];
    }
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-winhelp") {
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
            if (i + 1 < argc) options.macroFileName = argv[++i];
        } else {
            reportError("Invalid switch " + std::string(arg) + ".\n");
        }
    }
    if (!options.inputFileName && !options.outputFileName) options.interactiveMode = true;
}
