// The interactive main window and the display-side message boxes; the only part of the
// program that sees the GUI library.
#pragma once

bool displayAvailable();
// With a display, batch errors ask "Continue?" in a question box.
void installDisplayBatchSink(int& argc, char** argv);
// Builds the main window and runs until it closes; the exit status of the program.
int runMainWindow(int argc, char** argv);
