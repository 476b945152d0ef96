/*
 * Runs whole conversions to XLP in a scratch directory and compares the files they leave with
 * expected ones from the test data. A test first calls prepare, which copies a source file in and
 * fills the program's options, then runs the conversion once or twice; files left by one run are
 * there for the next. The last test takes the written file apart instead and checks that the lines
 * of its index refer to blocks that exist.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "support/harness.h"

namespace {

// Must not depend on the working directory, since the fixture's scratch directory becomes the
// current one before any data file is read.
const std::string dataDir = std::string(QUILLON_TEST_DATA) + "/xlp/";

// The first line where the texts differ, with two lines of context on each side.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    auto want = lines(expected);
    auto got = lines(actual);
    // Ends at the first pair of lines that differ, or at the shorter text's length when one is the
    // beginning of the other.
    std::size_t n = 0;
    while (n < want.size() && n < got.size() && want[n] == got[n])
        ++n;
    std::ostringstream report;
    report << "first difference at line " << n + 1 << "\n";
    // For n = 10 this shows indexes 8 to 12. Below 2 it starts at 0, as n - 2 would wrap round in
    // an unsigned type.
    for (std::size_t i = n >= 2 ? n - 2 : 0; i < n + 3; ++i) {
        report << "  expected: " << (i < want.size() ? want[i] : "<end>") << "\n";
        report << "  actual:   " << (i < got.size() ? got[i] : "<end>") << "\n";
    }
    return report.str();
}

void expectSameFile(const std::string& expectedFile, const std::string& actual) {
    std::string expected = readFile(dataDir + expectedFile);
    // An empty expected text counts as a missing data file. The assertion leaves only this helper;
    // the calling test goes on.
    ASSERT_FALSE(expected.empty()) << expectedFile;
    // EXPECT_TRUE keeps a failure short: EXPECT_EQ would print both files in full.
    EXPECT_TRUE(expected == actual) << expectedFile << ": " << firstDifference(expected, actual);
}

// Each test gets a new fixture object and with it an empty directory, so no test sees another's
// .con file.
class XlpConversion : public ::testing::Test {
  protected:
    // The source is copied so that everything written beside it lands in the scratch directory.
    // The options stay set for further runs within the test.
    void prepare(const std::string& name) {
        dir.write(name + ".tex", readFile(dataDir + name + ".tex"));
        options.conversionMode = ConversionMode::Xlp;
        options.inputFileName = dir.file(name + ".tex");
        options.outputFileName = dir.file(name + ".xlp");
    }

    ScratchDir dir;
};

TEST_F(XlpConversion, ReportOverTwoRunsGetsItsContentsPage) {
    prepare("report");
    ASSERT_TRUE(runConversion());
    // The first run has its own expected .xlp, as there is no report.con yet for it to start from.
    expectSameFile("report.first.xlp", dir.read("report.xlp"));
    expectSameFile("report.con", dir.read("report.con"));
    EXPECT_FALSE(dir.exists("report.cn1"));

    // Same options and same directory: this run finds the report.con of the first, and must write
    // the same one again.
    ASSERT_TRUE(runConversion());
    expectSameFile("report.xlp", dir.read("report.xlp"));
    expectSameFile("report.con", dir.read("report.con"));
    EXPECT_TRUE(capturedErrors.empty());
}

TEST_F(XlpConversion, ArticleGivesTheSameFileInBothRuns) {
    prepare("article");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(runConversion());
        expectSameFile("article.xlp", dir.read("article.xlp"));
        expectSameFile("article.con", dir.read("article.con"));
    }
    EXPECT_TRUE(capturedErrors.empty());
}

// Style blocks open across headings close in the level they leave and open again, with
// fresh ids, after the heading's target block.
TEST_F(XlpConversion, BlocksAcrossHeadingsCloseInTheirLevel) {
    prepare("crossing");
    ASSERT_TRUE(runConversion());
    expectSameFile("crossing.xlp", dir.read("crossing.xlp"));
    expectSameFile("crossing.con", dir.read("crossing.con"));
    EXPECT_TRUE(capturedErrors.empty());
}

// Where the output cannot be put in place, nothing of the user's is removed or left half
// written, and the run fails with the file named.
TEST_F(XlpConversion, OutputThatCannotBeWrittenFailsTheRunAndKeepsWhatWasThere) {
    prepare("article");
    // A directory of the output's name stands where the finished file would have to go.
    std::filesystem::create_directory(dir.file("taken.xlp"));
    // join puts "|" after each message, so each expected string stands for exactly one error.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("no/such/dir/out.xlp"), "Cannot open output file! (" + dir.file("no/such/dir/out.xlp") + ")|"},
        {dir.file("taken.xlp"), "Cannot write file " + dir.file("taken.xlp") + ".|"},
    };
    for (const auto& [output, errors] : cases) {
        SCOPED_TRACE(output);
        // Without this the second case would also see the message of the first.
        capturedErrors.clear();
        options.outputFileName = output;
        EXPECT_FALSE(runConversion());
        EXPECT_EQ(join(capturedErrors), errors);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.xlp")));
    // The missing parent directories must not be created on the way to the failure.
    EXPECT_FALSE(dir.exists("no"));
}

// Block ids by kind, and the pairs of the index block, read back from a written file.
struct ParsedXlp {
    // Maps a block's id to its kind. If an id occurs twice, emplace keeps the first kind.
    std::map<std::int32_t, int> blockKinds;
    std::vector<std::pair<std::int32_t, std::int32_t>> indexLines;
    bool indexClosed = false;
};

ParsedXlp parseXlp(const std::string& text) {
    ParsedXlp parsed;
    const std::string indexOpener = "\n\\hyindex{\n\"WXHELPCONTENTS\"\n";
    // The last opener counts. Without one, indexAt is npos and the substr below takes the whole
    // text as blocks.
    std::size_t indexAt = text.rfind(indexOpener);
    std::string blocks = text.substr(0, indexAt);
    // Going on from at + 1 rather than from the block's end also finds blocks nested in others.
    for (std::size_t at = blocks.find("\\hy-"); at != std::string::npos;
         at = blocks.find("\\hy-", at + 1)) {
        int kind = 0;
        long id = 0;
        // For "\hy-10{4}{A" this reads kind 10 and id 4. Text that lacks either number is passed
        // over.
        if (std::sscanf(blocks.c_str() + at, "\\hy-%d{%ld}{", &kind, &id) == 2)
            parsed.blockKinds.emplace(static_cast<std::int32_t>(id), kind);
    }
    // The index then stays empty and not closed, which the caller's checks report.
    if (indexAt == std::string::npos) return parsed;
    std::istringstream lines(text.substr(indexAt + indexOpener.size()));
    // Up to the closing brace each line must begin with two numbers, link first and target second.
    // Another line is reported as a failure, but reading goes on.
    for (std::string line; std::getline(lines, line);) {
        if (line == "}") {
            parsed.indexClosed = true;
            break;
        }
        long link = 0;
        long target = 0;
        if (std::sscanf(line.c_str(), "%ld %ld", &link, &target) == 2)
            parsed.indexLines.emplace_back(static_cast<std::int32_t>(link),
                                           static_cast<std::int32_t>(target));
        else
            ADD_FAILURE() << "index line " << line;
    }
    return parsed;
}

TEST_F(XlpConversion, EveryIndexLineJoinsALinkBlockToATargetBlockOfTheFile) {
    prepare("report");
    ASSERT_TRUE(runConversion());
    // The file examined is the second run's, written with report.con already there.
    ASSERT_TRUE(runConversion());
    ParsedXlp parsed = parseXlp(dir.read("report.xlp"));
    EXPECT_TRUE(parsed.indexClosed);
    ASSERT_FALSE(parsed.indexLines.empty());
    for (auto [link, target] : parsed.indexLines) {
        SCOPED_TRACE(std::to_string(link) + " " + std::to_string(target));
        auto linkBlock = parsed.blockKinds.find(link);
        auto targetBlock = parsed.blockKinds.find(target);
        // These two assertions end the test before an end iterator could be dereferenced below.
        ASSERT_NE(linkBlock, parsed.blockKinds.end());
        ASSERT_NE(targetBlock, parsed.blockKinds.end());
        // A link may be a block of any of these three kinds, while a target has to be of kind 10,
        // the kind that headings are written with.
        EXPECT_TRUE(linkBlock->second == 5 || linkBlock->second == 8 || linkBlock->second == 13);
        EXPECT_EQ(targetBlock->second, 10);
    }
}

} // namespace
