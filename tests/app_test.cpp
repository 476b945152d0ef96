#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <vector>

#include "app/conversion.h"
#include "services/references.h"
#include "support/harness.h"

namespace {

void parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quillon");
    parseCommandLine(static_cast<int>(args.size()), args.data());
}

struct Outcome {
    int status;
    std::string stderrText;
};

Outcome runQuillon(const std::string& arguments) {
    CommandOutcome result = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY " +
                                       shellQuoted(QUILLON_BINARY) + " " + arguments +
                                       " 2>&1 >/dev/null");
    return {result.status, result.output};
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

TEST(CommandLine, NameAfterSwitchIsInvalidSwitch) {
    parse({"in.tex", "-html", "out.html"});
    EXPECT_EQ(options.inputFileName, "in.tex");
    EXPECT_FALSE(options.outputFileName);
    EXPECT_EQ(options.conversionMode, ConversionMode::Html);
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Invalid switch out.html.\n"});
}

TEST(CommandLine, MacrosTakesNextArgumentUnlessLast) {
    parse({"in.tex", "out.rtf", "-macros"});
    EXPECT_EQ(options.macroFileName, "quillon.ini");
    resetForTest();
    parse({"in.tex", "out.rtf", "-macros", "my.ini", "-xlp"});
    EXPECT_EQ(options.macroFileName, "my.ini");
    EXPECT_EQ(options.conversionMode, ConversionMode::Xlp);
}

TEST(CommandLine, NoNamesMeansInteractive) {
    parse({"-twice"});
    EXPECT_TRUE(options.interactiveMode);
    EXPECT_TRUE(options.runTwice);
    EXPECT_FALSE(options.inputFileName);
}

TEST(ConversionRun, MissingInputReportsAndKeepsReferenceFile) {
    ScratchDir dir;
    dir.write("out.ref", "intro ?? section 1.1\n");
    options.inputFileName = "missing.tex";
    options.outputFileName = "out.rtf";
    EXPECT_FALSE(runConversion());
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Cannot open input file!"});
    EXPECT_EQ(dir.read("out.ref"), "intro ?? section 1.1\n");
    EXPECT_EQ(run.contentsFileName, "out.con");
    EXPECT_EQ(run.tempContentsFileName, "out.cn1");
    EXPECT_EQ(run.referenceFileName, "out.ref");
    EXPECT_EQ(lookupReference("intro"), nullptr) << "the table is emptied after the run";
}

TEST(ConversionRun, DerivedNamesKeepLeadingDot) {
    ScratchDir dir;
    options.inputFileName = "missing.tex";
    options.outputFileName = ".hidden";
    EXPECT_FALSE(runConversion());
    EXPECT_EQ(run.outputBaseName, ".hidden");
    EXPECT_EQ(run.referenceFileName, ".hidden.ref");
}

TEST(ConversionRun, WorkingFilesLiveInPrivateDirectory) {
    ASSERT_TRUE(beginWorkingDirectory());
    std::string first = workingFilePath("chapters.rtf");
    std::string dir = run.workDirectory;
    EXPECT_EQ(first, dir + "/chapters.rtf");
    EXPECT_NE(dir.find("quillon-"), std::string::npos);
    endWorkingDirectory();
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(Batch, ExitStatusAndErrorsOnStandardError) {
    ScratchDir dir;
    dir.write("doc.tex", "Hello\n");
    Outcome bad = runQuillon("missing.tex out.rtf");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.stderrText, "Error: Cannot open input file!\n");
    Outcome invalid = runQuillon("doc.tex out.html -html -bogus");
    EXPECT_EQ(invalid.stderrText.rfind("Error: Invalid switch -bogus.\n", 0), 0u) << invalid.stderrText;
    Outcome noOutput = runQuillon("doc.tex");
    EXPECT_EQ(noOutput.status, 1);
    EXPECT_EQ(noOutput.stderrText, "Error: No output file given, and no display to ask for one.\n");
}
