#include "app/main_window.h"

#include <iostream>

bool displayAvailable() { return false; }

void installDisplayBatchSink(int&, char**) {}

int runMainWindow(int, char**) {
    std::cerr << "Quillon: interactive mode needs a display.\n";
    return 1;
}
