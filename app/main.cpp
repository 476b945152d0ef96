#include "app/conversion.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
    startUp();
    bool display = displayAvailable();
    if (display) holdMessages();
    parseCommandLine(argc, argv);
    if (options.interactiveMode) return runMainWindow();
    if (display) installDisplayBatchSink();
    bool ok = runConversion();
    if (options.runTwice && !runConversion()) ok = false;
    return ok ? 0 : 1;
}
