/*
 * Checks how a command line sets the options, how events reach the writer of the current mode, and
 * what a conversion run reports and leaves on disk. Tests inside this process share globals such
 * as options, run, the captured messages and the reference table, so loops that need a clean start
 * call resetForTest for each case. The Batch tests start the built program through a shell instead
 * and see only its exit status, its output and its files. Relative file names are expected to
 * resolve inside the ScratchDir that a test has made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "app/routing.h"
#include "reader/document.h"
#include "reader/progress.h"
#include "reader/traversal.h"
#include "services/references.h"
#include "support/harness.h"

namespace {

// Puts the program name in front, as main would receive it, in a copy of the caller's list. No
// null pointer follows the last argument, so the parser must go by the count alone.
void parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quillon");
    parseCommandLine(static_cast<int>(args.size()), args.data());
}

// The built program's exit status and standard error.
CommandOutcome runQuillon(const std::string& arguments) {
    // The order of the redirections matters: standard error first takes over the captured stream,
    // then standard output is dropped. The other way round both would be lost. The arguments are
    // not quoted, so the shell splits them at blanks.
    return runWithoutDisplay(shellQuoted(QUILLON_BINARY) + " " + arguments + " 2>&1 >/dev/null");
}

} // namespace

TEST(CommandLine, PositionalNamesAndSwitches) {
    parse({"in.tex", "out.rtf", "-winhelp", "-rtf", "-twice"});
    EXPECT_EQ(options.inputFileName, "in.tex");
    EXPECT_EQ(options.outputFileName, "out.rtf");
    EXPECT_EQ(options.conversionMode, ConversionMode::Rtf);
    EXPECT_TRUE(options.winHelp);
    EXPECT_TRUE(options.runTwice);
    EXPECT_FALSE(options.interactiveMode);
    EXPECT_TRUE(capturedErrors.empty());
}

// File names count only ahead of the first switch. After -html the name is reported as a bad
// switch and the output name stays unset, yet the mode has already changed.
TEST(CommandLine, NameAfterSwitchIsInvalidSwitch) {
    parse({"in.tex", "-html", "out.html"});
    EXPECT_EQ(options.inputFileName, "in.tex");
    EXPECT_FALSE(options.outputFileName);
    EXPECT_EQ(options.conversionMode, ConversionMode::Html);
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Invalid switch out.html.\n"});
}

TEST(CommandLine, MacrosNamesAFileThatMustBeThere) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("docs"));
    std::filesystem::create_directories(dir.file("lib"));
    dir.write("my.ini", "");
    dir.write("docs/beside.ini", "");
    dir.write("lib/shared.ini", "");
    // The list holds a directory that does not exist and then a relative one, so the search has to
    // pass over the first to find lib/shared.ini.
    setenv("TEXINPUT", "/nowhere:lib", 1);
    struct Case {
        std::vector<const char*> args;
        const char* macroFile;
        std::vector<std::string> errors;
    };
    // The first three cases find the file in the current directory, beside the input and through
    // TEXINPUT; the option keeps the name as typed, not the path found. With no value the default
    // name stays. The argument after -macros is taken as its value even when it looks like a
    // switch, and a directory such as lib does not count as a file.
    const Case cases[] = {
        {{"in.tex", "out.rtf", "-macros", "my.ini", "-xlp"}, "my.ini", {}},
        {{"docs/in.tex", "out.rtf", "-macros", "beside.ini"}, "beside.ini", {}},
        {{"in.tex", "out.rtf", "-macros", "shared.ini"}, "shared.ini", {}},
        {{"in.tex", "out.rtf", "-macros"}, "quillon.ini", {"Switch -macros needs a file name."}},
        {{"in.tex", "out.rtf", "-macros", "gone.ini"},
         "gone.ini",
         {"Cannot open initialisation file gone.ini."}},
        {{"in.tex", "out.rtf", "-macros", "-twice"},
         "-twice",
         {"Cannot open initialisation file -twice."}},
        {{"in.tex", "out.rtf", "-macros", "lib"}, "lib", {"Cannot open initialisation file lib."}},
    };
    for (const Case& c : cases) {
        resetForTest();
        parse(c.args);
        const std::string what = c.args.back();
        EXPECT_EQ(options.macroFileName, c.macroFile) << what;
        EXPECT_EQ(capturedErrors, c.errors) << what;
        EXPECT_EQ(options.commandLineValid, c.errors.empty()) << what;
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so a failed one still gets
    // here and later tests do not search lib.
    unsetenv("TEXINPUT");
}

TEST(CommandLine, LastModeSwitchWinsButWinHelpStays) {
    struct Case {
        std::vector<const char*> switches;
        ConversionMode mode;
        bool winHelp;
        bool twice;
        const char* macroFile;
    };
    // The -winhelp switch chooses a mode too: after -xlp it brings back Rtf. A later -html changes
    // the mode again but leaves the winHelp flag set, so both must be checked in each case.
    const Case cases[] = {
        {{"-rtf"}, ConversionMode::Rtf, false, false, "quillon.ini"},
        {{"-html", "-xlp"}, ConversionMode::Xlp, false, false, "quillon.ini"},
        {{"-winhelp", "-html"}, ConversionMode::Html, true, false, "quillon.ini"},
        {{"-xlp", "-winhelp"}, ConversionMode::Rtf, true, false, "quillon.ini"},
        {{"-twice", "-twice", "-interactive"}, ConversionMode::Rtf, false, true, "quillon.ini"},
    };
    for (const Case& c : cases) {
        resetForTest();
        std::vector<const char*> args = {"in.tex", "out.rtf"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        parse(args);
        const std::string what = c.switches.front();
        EXPECT_EQ(options.conversionMode, c.mode) << what;
        EXPECT_EQ(options.winHelp, c.winHelp) << what;
        EXPECT_EQ(options.runTwice, c.twice) << what;
        EXPECT_EQ(options.macroFileName, c.macroFile) << what;
        EXPECT_TRUE(capturedErrors.empty()) << what;
        EXPECT_TRUE(options.commandLineValid) << what;
    }
}

namespace {

// Shared by all the recording handlers, so one string shows both which writer was called and in
// what order.
std::string routed;

// The writer's letter and its answer are template parameters, so each pair of values gets its own
// handlers and the lambdas need no captures.
template <char Writer, bool Result>
constexpr EventHandlers recordingHandlers = {
    [](std::string_view name, std::int16_t argCount, bool isStart) {
        // The braces make a string of two characters, "r:". With parentheses the letter would be
        // taken as a count, giving 114 colons for 'r'.
        routed += std::string{Writer, ':'} + std::string(name) + std::to_string(argCount) +
                  (isStart ? "+" : "-");
    },
    [](std::string_view, std::int16_t, bool) {
        routed += std::string{Writer};
        return Result;
    }};

} // namespace

TEST(Routing, EventsGoToTheCurrentModesWriter) {
    eventHandlersFor(ConversionMode::Rtf) = recordingHandlers<'r', true>;
    // One writer answers false, so a router that returned a fixed true would be caught.
    eventHandlersFor(ConversionMode::Xlp) = recordingHandlers<'x', false>;
    eventHandlersFor(ConversionMode::Html) = recordingHandlers<'h', true>;
    const std::tuple<ConversionMode, const char*, bool> cases[] = {
        {ConversionMode::Rtf, "r:section1+r", true},
        {ConversionMode::Xlp, "x:section1+x", false},
        {ConversionMode::Html, "h:section1+h", true}};
    for (const auto& [mode, trace, result] : cases) {
        routed.clear();
        options.conversionMode = mode;
        // For Rtf this call adds "r:section1+" and the argument event adds "r", which makes the
        // expected "r:section1+r".
        macroEvent("section", 1, true);
        EXPECT_EQ(argumentEvent("section", 1, false), result) << trace;
        EXPECT_EQ(routed, trace);
    }
}

TEST(CommandLine, NoNamesMeansInteractive) {
    parse({"-twice"});
    EXPECT_TRUE(options.interactiveMode);
    EXPECT_TRUE(options.runTwice);
    EXPECT_FALSE(options.inputFileName);
}

TEST(ConversionRun, MissingInputReportsAndKeepsReferenceFile) {
    // On Linux a directory can be opened for reading and fails only when read, so it is tried
    // beside the missing file and must give the same message.
    for (const char* input : {"missing.tex", "adir"}) {
        resetForTest();
        ScratchDir dir;
        std::filesystem::create_directory(dir.file("adir"));
        dir.write("out.ref", "intro ?? section 1.1\n");
        options.inputFileName = input;
        options.outputFileName = "out.rtf";
        EXPECT_FALSE(runConversion()) << input;
        EXPECT_EQ(capturedErrors,
                  std::vector<std::string>{"Cannot open input file! (" + std::string(input) + ")"})
            << input;
        EXPECT_EQ(dir.read("out.ref"), "intro ?? section 1.1\n");
        EXPECT_FALSE(dir.exists("out.rtf")) << input;
        // The names of the side files come from the output name, out.rtf without its extension,
        // and are set even though the input could not be opened.
        EXPECT_EQ(run.contentsFileName, "out.con");
        EXPECT_EQ(run.tempContentsFileName, "out.cn1");
        EXPECT_EQ(run.referenceFileName, "out.ref");
        EXPECT_EQ(lookupReference("intro"), nullptr) << "the table is emptied after the run";
    }
}

TEST(ConversionRun, WriterFailureKeepsReferenceFile) {
    const std::pair<ConversionMode, const char*> modes[] = {
        {ConversionMode::Rtf, "out.rtf"}, {ConversionMode::Xlp, "out.xlp"},
        {ConversionMode::Html, "out.html"}};
    for (const auto& [mode, output] : modes) {
        resetForTest();
        ScratchDir dir;
        dir.write("doc.tex", "\\section{Intro}\\label{intro}\n\nText.\n");
        // A line that loading drops, so that saving the table again would show.
        dir.write("out.ref", "old ?? section 9\nmalformed\n");
        // The contents file cannot be replaced where a directory holds its name.
        std::filesystem::create_directory(dir.file("out.con"));
        options.conversionMode = mode;
        options.inputFileName = "doc.tex";
        options.outputFileName = output;
        EXPECT_FALSE(runConversion()) << output;
        // An ASSERT, because front and back on an empty list are undefined.
        ASSERT_FALSE(capturedInfos.empty()) << output;
        EXPECT_EQ(capturedInfos.front(), "Reading LaTeX file...") << output;
        EXPECT_EQ(capturedInfos.back(), "Sorry, unsuccessful.") << output;
        EXPECT_FALSE(capturedErrors.empty()) << output;
        EXPECT_EQ(dir.read("out.ref"), "old ?? section 9\nmalformed\n") << output;
        EXPECT_EQ(lookupReference("old"), nullptr) << "the table is emptied after the run";
    }
}

TEST(ConversionRun, DerivedNamesKeepLeadingDot) {
    ScratchDir dir;
    options.inputFileName = "missing.tex";
    options.outputFileName = ".hidden";
    EXPECT_FALSE(runConversion());
    // If the leading dot were taken for the start of an extension, the base would be empty and the
    // reference file would be called just ".ref".
    EXPECT_EQ(run.outputBaseName, ".hidden");
    EXPECT_EQ(run.referenceFileName, ".hidden.ref");
}

// A name that \newcommand defines late in the document is not yet a macro where it is
// first used, on the second run as on the first: both runs make the same topics, so the
// contents list of the first names the topics of the second.
TEST(ConversionRun, EachRunStartsFromTheStartUpMacros) {
    ScratchDir dir;
    dir.write("d.tex", "\\chapternamenum here.\n\\newcommand{\\chapternamenum}{X}\n");
    options.inputFileName = dir.file("d.tex");
    options.outputFileName = dir.file("d.rtf");
    options.winHelp = true;
    // Counted before the first run, so that a macro left behind by the document shows as a larger
    // table. Nothing is reset between the two runs, since what the first leaves for the second is
    // the point of the test.
    const std::size_t startUp = macroTable.entries.size();
    std::string first;
    for (int runNo = 1; runNo <= 2; ++runNo) {
        SCOPED_TRACE(runNo);
        ASSERT_TRUE(runConversion());
        EXPECT_EQ(macroTable.entries.size(), startUp);
        EXPECT_EQ(findMacro("chapternamenum"), nullptr);
        const std::string output = dir.read("d.rtf");
        // "namenum" is what remains of the name once \chapter is taken off its front. Had the
        // definition lasted from the first run, the second would put X there instead.
        EXPECT_NE(output.find("K{\\footnote namenum}"), std::string::npos);
        if (runNo == 1) first = output;
        else EXPECT_EQ(output, first);
    }
}

TEST(ConversionRun, WorkingFilesLiveInPrivateDirectory) {
    ASSERT_TRUE(beginWorkingDirectory());
    std::string first = workingFilePath("chapters.rtf");
    // A copy, as the path is still needed for the last check, after endWorkingDirectory has run.
    std::string dir = run.workDirectory;
    EXPECT_EQ(first, dir + "/chapters.rtf");
    EXPECT_NE(dir.find("quillon-"), std::string::npos);
    endWorkingDirectory();
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(Batch, ExitStatusAndErrorsOnStandardError) {
    ScratchDir dir;
    dir.write("doc.tex", "Hello\n");
    CommandOutcome bad = runQuillon("missing.tex out.rtf");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "Error: Cannot open input file! (missing.tex)\n");
    CommandOutcome invalid = runQuillon("doc.tex out.html -html -bogus");
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and lets further output follow.
    EXPECT_EQ(invalid.output.rfind("Error: Invalid switch -bogus.\n", 0), 0u) << invalid.output;
    CommandOutcome noOutput = runQuillon("doc.tex");
    EXPECT_EQ(noOutput.status, 1);
    EXPECT_EQ(noOutput.output, "Error: No output file given, and no display to ask for one.\n");
}

TEST(Batch, BadSwitchOrMacroFileFailsTheExitButNotTheRun) {
    ScratchDir dir;
    dir.write("doc.tex", "Hello\n");
    // The whole of standard error is compared. The captured text for a bad switch has its own line
    // end and the one for -macros has none, yet each must print with exactly one.
    const std::pair<const char*, const char*> cases[] = {
        {"doc.tex out.rtf -htm", "Error: Invalid switch -htm.\n"},
        {"doc.tex out.rtf -macros", "Error: Switch -macros needs a file name.\n"},
        {"doc.tex out.rtf -macros gone.ini",
         "Error: Cannot open initialisation file gone.ini.\n"},
    };
    for (const auto& [arguments, errors] : cases) {
        // Otherwise the file from the case before would satisfy the check that this run wrote its
        // output.
        std::filesystem::remove(dir.file("out.rtf"));
        CommandOutcome out = runQuillon(arguments);
        EXPECT_EQ(out.status, 1) << arguments;
        EXPECT_EQ(out.output, errors) << arguments;
        EXPECT_TRUE(dir.exists("out.rtf")) << arguments << ": the run goes on";
    }
}

TEST(Batch, HelpAndVersionOnStandardOutput) {
    ScratchDir dir;
    const std::string binary = shellQuoted(QUILLON_BINARY);
    // Help wins wherever it stands, even after names that could be converted or after a bad
    // switch, and the status is still 0.
    for (const char* arguments : {"--help", "-h", "doc.tex out.rtf -twice -h", "-bogus --help"}) {
        CommandOutcome out = runWithoutDisplay(binary + " " + arguments + " 2>/dev/null");
        EXPECT_EQ(out.status, 0) << arguments;
        EXPECT_EQ(out.output.rfind("Usage: quillon [input] [output] [switches]\n", 0), 0u)
            << out.output;
        // The line end in front ties each switch to the start of its line, and the blank after it
        // keeps a longer name from matching.
        for (const char* line : {"\n    -rtf ", "\n    -winhelp ", "\n    -html ", "\n    -xlp ",
                                 "\n    -twice ", "\n    -macros <filename> ",
                                 "\n    -interactive ", "\n    -h, --help ", "\n    --version ",
                                 "\nExit status: 0 when every run succeeded; 1 when"})
            EXPECT_NE(out.output.find(line), std::string::npos) << line;
        const std::string manual =
            "\nThe manual: " + std::string(QUILLON_BUILD_DIR) + "/manual/html/manual_contents.html\n";
        EXPECT_NE(out.output.find(manual), std::string::npos) << out.output;
        EXPECT_FALSE(dir.exists("out.rtf")) << "nothing is converted";
    }
    // Both streams are captured here, so the exact comparison also shows that nothing went to
    // standard error.
    CommandOutcome version = runWithoutDisplay(binary + " --version 2>&1");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "Quillon " QUILLON_VERSION "\n");
    // Were --help read as a switch, the status would be 0, as in the cases above.
    CommandOutcome named = runWithoutDisplay(binary + " -macros --help doc.tex 2>&1");
    EXPECT_EQ(named.status, 1) << "a -macros value is a file name, not a switch";
}

namespace {

// What the hook was told, and where it is to stop. The number in stopAt counts calls within its
// phase, starting from 1.
struct ProgressSeen {
    std::vector<std::pair<ProgressPhase, double>> calls;
    // The call that answers false, or none.
    std::optional<std::pair<ProgressPhase, std::size_t>> stopAt;
};
ProgressSeen progressSeen;

// The call is recorded before it is counted, so the count includes it: with stopAt {Walking, 3}
// the third walking call answers false. True lets the run go on.
bool recordProgress(ProgressPhase phase, double share) {
    progressSeen.calls.emplace_back(phase, share);
    std::size_t inPhase = 0;
    for (const auto& call : progressSeen.calls) inPhase += call.first == phase;
    return !(progressSeen.stopAt && progressSeen.stopAt->first == phase &&
             progressSeen.stopAt->second == inPhase);
}

} // namespace

TEST(ConversionRun, ProgressHookFollowsReadingAndWalkingAndItsStopFailsTheRun) {
    ScratchDir dir;
    std::string document;
    // This makes 888,890 bytes. The cases need at least two reading calls and three walking calls;
    // with fewer, the stop would never come and the run would succeed.
    for (int i = 0; i < 20000; ++i)
        document += "\\section{Part " + std::to_string(i) + "}\nSome {\\bf bold} words.\n\n";
    dir.write("big.tex", document);
    const std::optional<std::pair<ProgressPhase, std::size_t>> cases[] = {
        std::nullopt, std::pair{ProgressPhase::Reading, 2}, std::pair{ProgressPhase::Walking, 3}};
    for (const auto& stopAt : cases) {
        resetForTest();
        // The directory serves all the cases, so the output of an earlier one has to go before the
        // check that a stopped reading wrote none.
        std::filesystem::remove(dir.file("big.rtf"));
        progressSeen = {{}, stopAt};
        setProgressHook(recordProgress);
        options.inputFileName = "big.tex";
        options.outputFileName = "big.rtf";
        const std::string what =
            !stopAt ? "none" : stopAt->first == ProgressPhase::Reading ? "reading" : "walking";
        EXPECT_EQ(runConversion(), !stopAt) << what;
        EXPECT_EQ(capturedInfos.back(), stopAt ? "Sorry, unsuccessful." : "Finished.") << what;
        EXPECT_TRUE(capturedErrors.empty()) << what << ": a stop is no error";
        const auto& calls = progressSeen.calls;
        ASSERT_FALSE(calls.empty());
        // The phases come in order, each share no smaller than the one before.
        for (std::size_t i = 1; i < calls.size(); ++i) {
            // Compares the enumerators themselves, so it relies on Reading being declared before
            // Walking. Shares are compared only within one phase, as each phase may start again
            // from a low value.
            EXPECT_LE(calls[i - 1].first, calls[i].first) << what;
            if (calls[i - 1].first == calls[i].first) {
                EXPECT_LE(calls[i - 1].second, calls[i].second);
            }
        }
        if (!stopAt) {
            EXPECT_EQ(calls.front().first, ProgressPhase::Reading);
            EXPECT_EQ(calls.back().first, ProgressPhase::Walking);
            EXPECT_GT(calls.back().second, 0.5);
        } else {
            // The hook records a call before it answers, so the call that stopped the run must be
            // the last one in the list.
            EXPECT_EQ(calls.back().first, stopAt->first) << what << ": nothing is asked after a stop";
            EXPECT_TRUE(progressStopped());
        }
        // A stopped reading does not reach the writer; the next run starts afresh.
        if (stopAt && stopAt->first == ProgressPhase::Reading) {
            EXPECT_FALSE(dir.exists("big.rtf"));
        }
        // Clears the stop but keeps the hook, and there is no resetForTest on purpose: the next
        // run itself has to forget that the last one was stopped.
        progressSeen = {};
        EXPECT_TRUE(runConversion()) << what;
        setProgressHook(nullptr);
    }
}
