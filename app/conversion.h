// Program options, the conversion run and the message channels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class ConversionMode : std::int16_t { Rtf = 1, Xlp = 2, Html = 3 };

struct AppOptions {
    ConversionMode conversionMode = ConversionMode::Rtf;
    bool winHelp = false;
    bool interactiveMode = false;
    bool runTwice = false;
    std::optional<std::string> inputFileName;
    std::optional<std::string> outputFileName;
    std::string macroFileName = "quillon.ini";
};

// Names derived at the start of each run, and the files every writer shares.
struct RunState {
    std::string outputBaseName;
    std::string contentsFileName;     // "%s.con"
    std::string tempContentsFileName; // "%s.cn1"
    std::string referenceFileName;    // "%s.ref"
    std::FILE* contentsListFile = nullptr;
    // Private directory of the run for the writers' working files.
    std::string workDirectory;
};

extern AppOptions options;
extern RunState run;

// Where errors and informational lines go: batch mode, the main window and tests each
// install their own.
struct MessageSink {
    std::function<void(std::string_view)> error;
    std::function<void(std::string_view)> info;
};
void setMessageSink(MessageSink sink);
// Standard error without a display: "Error: " and the message; informational lines
// are not shown.
MessageSink batchMessageSink();

void reportError(std::string_view message);
void reportInfo(std::string_view message);
// A run shows at most a thousand errors and a thousand other messages; at its end one
// line says how many more there were.
void beginRunMessages();
void endRunMessages();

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

// The path of a writer's working file inside the run's private directory.
std::string workingFilePath(std::string_view name);
// Creates and removes the private directory; runConversion does this around each run.
bool beginWorkingDirectory();
void endWorkingDirectory();

// Applies the command line; errors go to reportError. Returns nothing: the options hold it.
void parseCommandLine(int argc, const char* const* argv);
// Start-up shared by the executable and tests: macro table, ostrel, reader.
void startUp();
// Puts every subsystem's program-wide state back to its start-up values.
void resetAllState();
