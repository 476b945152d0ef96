// The interactive main window and the display-side message boxes; the only part of the
// program that sees the GUI library.
#pragma once

// True when DISPLAY or WAYLAND_DISPLAY is set and the toolkit really starts on it; the GUI
// library is then ready for message boxes and the main window. Asked once, then remembered.
bool displayAvailable();

// The command line is parsed before it is known whether the main window will show its
// errors, so they wait here: installDisplayBatchSink shows them as question boxes, the
// main window in its text window.
void holdMessages();

// With a display, batch errors ask "...\nContinue?" in a question box (No ends the program)
// and missing file names are asked for in file selectors.
void installDisplayBatchSink();

// Builds the main window and runs until it closes; the exit status of the program. Without
// a display it says so on standard error and returns 1.
int runMainWindow();

// Builds and shows the main window (named "frame") in the started GUI library without
// entering its event loop; runMainWindow does this first. Tests drive it by its menu
// commands.
void buildMainWindow();

// What the executable finds in the window module, which it loads only when a display may
// be there, so batch conversions never load the GUI library.
struct GuiEntryPoints {
    bool (*displayAvailable)();
    void (*holdMessages)();
    void (*installDisplayBatchSink)();
    int (*runMainWindow)();
};
extern "C" const GuiEntryPoints* quillonGuiEntryPoints();
