// The RTF that Quillon writes must open in a real word processor: LibreOffice converts
// it to plain text and the document's words must arrive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/conversion.h"
#include "support/harness.h"

namespace {

// Splits PATH at colons and returns the first directory joined with the program that exists on
// disk. An unset PATH is read as an empty string, so it gives the same empty result as a program
// that is nowhere. Empty entries are skipped, and only existence is tested, not the right to
// execute.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (!dir.empty() && std::filesystem::exists(candidate)) return candidate.string();
    }
    return {};
}

// Converts each RTF file into plain text beside it; false when LibreOffice failed.
bool officeToText(const ScratchDir& dir, const std::vector<std::string>& names) {
    // The user profile lies inside the scratch directory, so the conversion neither changes nor
    // waits for a LibreOffice the user has open. Each path stands in single quotes for the shell.
    std::string command = "'" + findOnPath("soffice") + "' -env:UserInstallation=file://" +
                          dir.file("profile") + " --headless --convert-to txt:Text --outdir '" +
                          dir.file("text") + "'";
    for (const auto& name : names) command += " '" + dir.file(name) + "'";
    command += " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// ASSERT_TRUE can only be used in a function that returns void. A failure leaves this helper, not
// the test that called it.
void convert(const std::string& caseName, bool winHelp, const std::string& output) {
    options.conversionMode = ConversionMode::Rtf;
    options.winHelp = winHelp;
    options.inputFileName = std::string(QUILLON_TEST_DATA) + "/rtf/" + caseName + "/input.tex";
    options.outputFileName = output;
    // The same options are converted twice and both runs must succeed; the file the test goes on
    // to read is the second run's.
    ASSERT_TRUE(runConversion());
    ASSERT_TRUE(runConversion());
}

} // namespace

// The program is looked for first, because an empty name would still give a command line, one that
// can only fail.
TEST(RtfOffice, WordProcessorReadsLinearAndHelpOutput) {
    if (findOnPath("soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed (./test.sh installs it)";
    ScratchDir dir;
    convert("linear_report", false, dir.file("linear.rtf"));
    convert("winhelp_report", true, dir.file("help.rtf"));
    ASSERT_TRUE(officeToText(dir, {"linear.rtf", "help.rtf"}));

    std::string linear = dir.read("text/linear.txt");
    for (const char* words : {"Guide", "Ann", "Contents", "1.1\tPart", "Chapter 1",
                              "Intro \"text'' here, see the part (section 1.1) and 1.1.",
                              "1.1. Part", "Inner", "Key", "Value", "Centred"})
        EXPECT_NE(linear.find(words), std::string::npos) << words << "\n" << linear;
    // Control words and escapes start with a backslash, so one left in the plain text shows markup
    // that the word processor took for words.
    EXPECT_EQ(linear.find("\\"), std::string::npos) << linear;

    std::string help = dir.read("text/help.txt");
    for (const char* words : {"Contents", "See the part", "Body text.", "void Draw(int x)",
                              "Figure 0.1: Shot"})
        EXPECT_NE(help.find(words), std::string::npos) << words << "\n" << help;
    EXPECT_EQ(help.find("\\"), std::string::npos) << help;
}
