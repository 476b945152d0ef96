// Whole documents converted to RTF, every output file compared byte for byte with its
// expected file. A case's files lie in tests/data/rtf/<case>/: input.tex, and per run N
// runN.rtf, runN.con, runN.ref and runN.info (the informational messages, one a line);
// a run without its own file expects the one of run 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/conversion.h"
#include "support/harness.h"

namespace {

// One parameter of the suite. The name doubles as the data directory and as the test's name, and
// runs is how many conversions are made one after another in the same directory.
struct GoldenCase {
    const char* name;
    bool winHelp;
    int runs;
};

// GoogleTest prints a parameter through this operator when a test fails; without it the report
// would show the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const GoldenCase& c) { return out << c.name; }

std::string caseDir(const GoldenCase& c) { return std::string(QUILLON_TEST_DATA) + "/rtf/" + c.name; }

// Run 2 without a run2.con is compared with run1.con, so a case stores a later file only where its
// output changes. The run 1 path is returned without a check that it exists.
std::string expectedFile(const GoldenCase& c, int runNo, const std::string& ext) {
    std::string own = caseDir(c) + "/run" + std::to_string(runNo) + "." + ext;
    return std::filesystem::exists(own) ? own : caseDir(c) + "/run1." + ext;
}

// The first line that differs, with two lines around it, or empty when the texts agree.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return {};
    auto lines = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        // getline drops the line feed, and one at the very end adds no further line, so "a\n" and
        // "a" split alike. The check after the loop below reports that case.
        for (std::string line; std::getline(in, line);) v.push_back(line);
        return v;
    };
    auto e = lines(expected), a = lines(actual);
    std::size_t i = 0;
    while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
    std::ostringstream out;
    out << "first difference at line " << i + 1 << "\n";
    // The start is clamped because i is unsigned and i - 2 would wrap near the top. With i = 5 the
    // indexes 3 to 7 are shown, with i = 1 they are 0 to 3.
    for (std::size_t k = i >= 2 ? i - 2 : 0; k < i + 3; ++k) {
        out << "  expected: " << (k < e.size() ? e[k] : "<end>") << "\n";
        out << "  actual:   " << (k < a.size() ? a[k] : "<end>") << "\n";
    }
    if (e.size() == a.size() && i == e.size()) out << "  (the texts differ in their last line end)\n";
    return out.str();
}

// Every line gets a line feed, the last one too, which matches the layout of the info files; no
// lines give an empty text.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The 16 x 16 four-bit picture that the article case embeds: the headers and eight bytes
// that a text-mode copy would mangle.
std::string pictureBmp() {
    std::string b = "BM";
    // Appends the lowest byte first, as BMP headers need: put(62, 4) adds 3E 00 00 00.
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The file size: 14 bytes of file header, 40 of info header and 8 of data. The data offset of
    // 54 below is the two headers together.
    put(62, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(16, 4);
    put(16, 4);
    put(1, 2);
    put(4, 2);
    // The info header fields above take 16 bytes, so 24 zeros complete its 40.
    b.append(24, '\0');
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end.
    return b + std::string("\x0D\x0A\x1A\xAB\x00\xFF\x7F\x80", 8);
}

class RtfGolden : public testing::TestWithParam<GoldenCase> {};

} // namespace

// The directory outlives the loop, so a second run starts with the files the first one left.
// Messages are cleared before each run, since each has its own expected list.
TEST_P(RtfGolden, WholeOutputMatches) {
    const GoldenCase& c = GetParam();
    ScratchDir dir;
    dir.write("input.tex", readFile(caseDir(c) + "/input.tex"));
    dir.write("pic.bmp", pictureBmp());
    for (int runNo = 1; runNo <= c.runs; ++runNo) {
        SCOPED_TRACE("run " + std::to_string(runNo));
        options.conversionMode = ConversionMode::Rtf;
        options.winHelp = c.winHelp;
        options.inputFileName = "input.tex";
        options.outputFileName = "out.rtf";
        capturedInfos.clear();
        EXPECT_TRUE(runConversion());
        EXPECT_TRUE(capturedErrors.empty()) << joinLines(capturedErrors);
        for (const char* ext : {"rtf", "con", "ref"}) {
            SCOPED_TRACE(ext);
            // Comparing the difference with an empty string keeps a failure report to a few lines
            // instead of two whole documents.
            EXPECT_EQ(firstDifference(readFile(expectedFile(c, runNo, ext)),
                                      dir.read(std::string("out.") + ext)),
                      "");
        }
        EXPECT_EQ(joinLines(capturedInfos), readFile(expectedFile(c, runNo, "info")));
        EXPECT_FALSE(dir.exists("out.cn1"));
    }
}

// The last argument names each test after its case, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Documents, RtfGolden,
                         testing::Values(GoldenCase{"linear_report", false, 2},
                                         GoldenCase{"winhelp_report", true, 2},
                                         GoldenCase{"linear_article", false, 1},
                                         GoldenCase{"linear_levels", false, 1},
                                         GoldenCase{"winhelp_article", true, 1},
                                         GoldenCase{"linear_mends", false, 1},
                                         GoldenCase{"winhelp_groups", true, 1}),
                         [](const testing::TestParamInfo<GoldenCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(RtfRunFiles, DocumentWithoutHeadingsLeavesAnEmptyContentsFile) {
    ScratchDir dir;
    dir.write("input.tex", "Plain text.\n");
    // Old text is put in place first, so that the empty file expected below shows that the run
    // replaced it.
    dir.write("out.con", "contents of an earlier run");
    options.conversionMode = ConversionMode::Rtf;
    options.inputFileName = "input.tex";
    options.outputFileName = "out.rtf";
    EXPECT_TRUE(runConversion());
    EXPECT_EQ(dir.read("out.rtf"),
              rtfHeaderText + "\\f2\\fs20\nPlain text.}\n");
    EXPECT_TRUE(dir.exists("out.con"));
    EXPECT_EQ(dir.read("out.con"), "");
    EXPECT_FALSE(dir.exists("out.cn1"));
}
