#include <malloc.h>

#include <iostream>
#include <string>

#include "app/conversion.h"
#include "app/gui_loader.h"

int main(int argc, char** argv) {
    // Large buffers get mappings of their own, which go back to the system when freed.
    // The C library would raise this bound after the first large buffer is freed, and the
    // second run of -twice would then keep its large buffers in a heap that never shrinks.
    (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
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
        if (gui) {
            // The window ends with its own status; an invalid command line still fails
            // a window that closed normally.
            const int status = gui->runMainWindow();
            return status == 0 && !options.commandLineValid ? 1 : status;
        }
        std::cerr << "Quillon: " << why << ".\n";
        return 1;
    }
    if (display) gui->installDisplayBatchSink();
    bool ok = runConversion();
    if (options.runTwice && !runConversion()) ok = false;
    return ok && options.commandLineValid ? 0 : 1;
}
