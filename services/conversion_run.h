// The options of a conversion, and the names and files that every writer of a run shares.
#pragma once

#include <cstdint>
#include <cstdio>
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
    // False once the command line held a switch that is not valid or named an
    // initialisation file that cannot be opened: the runs go on, the exit status is 1.
    bool commandLineValid = true;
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

// The path of a writer's working file inside the run's private directory.
std::string workingFilePath(std::string_view name);
