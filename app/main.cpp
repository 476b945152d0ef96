#include <iostream>
#include <string>

#include "app/conversion.h"
#include "app/gui_loader.h"

int main(int argc, char** argv) {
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
    return ok ? 0 : 1;
}
