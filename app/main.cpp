#include "app/conversion.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
    startUp();
    bool display = displayAvailable();
    if (display) installDisplayBatchSink(argc, argv);
    parseCommandLine(argc, argv);
    if (options.interactiveMode) return runMainWindow(argc, argv);
    bool ok = runConversion();
    if (options.runTwice && !runConversion()) ok = false;
    return ok ? 0 : 1;
}
