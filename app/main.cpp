#include <iostream>
#include <string>

#include "app/conversion.h"
#include "app/gui_loader.h"

int main(int argc, char** argv) {
    switch (informationRequest(argc, argv)) {
    case CommandLineRequest::Help: std::cout << usageText() << std::flush; return 0;
    case CommandLineRequest::Version:
        std::cout << "Quillon " << quillonVersion() << "\n" << std::flush;
        return 0;
    case CommandLineRequest::Convert: break;
    }
    startUp();
    std::string why;
    const GuiEntryPoints* gui = loadGui(why);
    bool display = gui && gui->displayAvailable();
    if (display) gui->holdMessages();
    parseCommandLine(argc, argv);
    if (options.interactiveMode) {
        if (gui) return gui->runMainWindow();
        std::cerr << "Quillon: " << why << ".\n";
        return 1;
    }
    if (display) gui->installDisplayBatchSink();
    bool ok = runConversion();
    if (options.runTwice && !runConversion()) ok = false;
    return ok && options.commandLineValid ? 0 : 1;
}
