// The conversion run, the file choosers and start-up.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reader/messages.h"
#include "services/conversion_run.h"

// Asks for a file name through the installed chooser (main window or question-less batch).
struct FileChoosers {
    std::function<std::optional<std::string>(const std::string& title, const std::string& dir,
                                             const std::string& file, const std::string& ext,
                                             const std::string& wildcard)>
        choose;
    std::function<void(const std::string& title)> setWindowTitle;
};
void setFileChoosers(FileChoosers choosers);
// The installed choosers, so that a window command can ask through the same selector.
const FileChoosers& fileChoosers();
void chooseInputFile(bool force);
void chooseOutputFile(bool force);

bool runConversion();
// After the document is loaded: false, with an error naming both files, when a file that
// the run would write (the output, its reference, contents and bibliography files, the
// pages) is a file that the run read, or another of those it writes.
bool checkRunFiles();
// Before the commit: the same for every file staged, against everything the run read,
// the pictures and databases of the walk included.
bool checkStagedFiles();
// The steps of a run that tests take one by one. The initialisation file is looked for
// beside the input and along TEXINPUT, as the input's own includes are.
void readMacroFile(const std::string& inputFileName, const std::string& macroFileName);
// Every run ends here, converted or not: the reader lets the document go, and the tables
// that live for one run start again.
void endDocumentRun();

// Creates and removes the private directory; runConversion does this around each run.
bool beginWorkingDirectory();
void endWorkingDirectory();

// Applies the command line; errors go to reportError. Returns nothing: the options hold it.
void parseCommandLine(int argc, const char* const* argv);
// "--help" / "-h" and "--version" among the switches are answered before anything else, on
// standard output and without a display.
enum class CommandLineRequest { Convert, Help, Version };
CommandLineRequest informationRequest(int argc, const char* const* argv);
std::string usageText();
const char* quillonVersion();
// Where the HTML manual's contents page may be: in the build tree beside the executable,
// then where it is installed.
std::vector<std::string> manualPageCandidates();
// Start-up shared by the executable and tests: macro table, ostrel, reader.
void startUp();
// Puts every subsystem's program-wide state back to its start-up values.
void resetAllState();
// The same without building the start-up vocabulary again: the macro table is cut back to
// its first `macros` entries, which must be what start-up defined.
void restoreStartUpState(std::size_t macros);
