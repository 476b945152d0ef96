/*
 * Checks the document settings and their helpers: converting lengths to whole points, choosing a
 * set of font sizes, cutting a file extension, and resetting between runs. The settings object is
 * global, so the font size calls build on each other, and the reset test first moves the values
 * away from their defaults to make the reset visible.
 */
#include <gtest/gtest.h>

#include "services/settings.h"
#include "support/harness.h"

TEST(DocumentSettings, LengthToPoints) {
    struct Case {
        const char* text;
        int points;
    };
    // Results are rounded: 2cm is 56.69 points and gives 57, 10mm is 28.35 and gives 28. Unknown
    // units such as "ex" count as points. A leading dot or plus gives 0, though a dot after a
    // minus is read.
    const Case cases[] = {
        {"12pt", 12},  {"1in", 72},    {"1.5in", 108}, {"2cm", 57},    {"20mm", 57},
        {"10mm", 28},  {"0.5in", 36},  {"-1cm", -28},  {"3", 3},       {"7", 7},
        {".5in", 0},   {"+1pt", 0},    {"", 0},        {"abc", 0},     {"-", 0},
        {"-cm", 0},    {"2ex", 2},     {"1e1pt", 10},  {"4 in", 288},  {"-.5in", -36},
        // Only decimal digits count as a number, not the words for infinity or NaN.
        {"-inf", 0},   {"-infin", 0},  {"-nanpt", 0},
        // Beyond the 16-bit range the result saturates.
        {"1e9pt", 32767}, {"-1e9in", -32768}, {"1e50pt", 32767}, {"1e-50pt", 0},
        {"1e400pt", 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(lengthToPoints(c.text), c.points) << c.text;
}

TEST(DocumentSettings, FontSizeSetsLeaveHeadingSizesAlone) {
    setDocumentFontSize(11);
    // A reference to the live settings, so the later checks see each new size without fetching it
    // again.
    const DocumentFontSizes& s = settings.documentFontSizes;
    EXPECT_EQ(s.smallSize, 9);
    EXPECT_EQ(s.LargeSize, 16);
    EXPECT_EQ(s.HUGESize, 30);
    EXPECT_EQ(settings.chapterFontSize, 18);
    setDocumentFontSize(12);
    EXPECT_EQ(s.normalSize, 12);
    EXPECT_EQ(s.tinySize, 8);
    EXPECT_EQ(s.LARGESize, 20);
    setDocumentFontSize(14);
    EXPECT_EQ(s.normalSize, 12) << "unsupported sizes change nothing";
    setDocumentFontSize(10);
    EXPECT_EQ(s.hugeSize, 20);
    EXPECT_EQ(s.HugeSize, 24);
}

// Only a dot in the last path component that is not its first character starts an extension, and
// only the last such dot counts: "a.b.c" gives "a.b".
TEST(DocumentSettings, StripExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"paper", "paper"},       {".profile", ".profile"}, {"a.b.c", "a.b"},
        {"docs.old/paper", "docs.old/paper"}, {"out.rtf", "out"}, {"", ""},
        {"../outnoext", "../outnoext"}, {"dir/.hidden", "dir/.hidden"}, {"a/b.tex", "a/b"},
    };
    for (const auto& [in, out] : cases) {
        std::string name = in;
        stripExtension(name);
        EXPECT_EQ(name, out) << in;
    }
}

TEST(DocumentSettings, RunResetKeepsParagraphAndHeadingValues) {
    DocChunk arg(ChunkKind::Arg);
    // The three settings point to a local chunk, which the reset must let go of before the test
    // ends.
    settings.titleChunk = settings.authorChunk = settings.dateChunk = &arg;
    settings.currentLabel = "intro";
    settings.documentStyle = DocumentStyle::Article;
    // 12 differs from the 10 expected after the reset; otherwise that check would pass without any
    // reset.
    setDocumentFontSize(12);
    settings.parSkip = 5;
    settings.parIndent = 7;
    settings.chapterFontSize = 30;
    resetDocumentSettingsForRun();
    EXPECT_EQ(settings.titleChunk, nullptr);
    EXPECT_EQ(settings.authorChunk, nullptr);
    EXPECT_EQ(settings.dateChunk, nullptr);
    EXPECT_FALSE(settings.currentLabel);
    EXPECT_EQ(settings.documentStyle, DocumentStyle::Report);
    EXPECT_EQ(settings.documentFontSizes.normalSize, 10);
    EXPECT_EQ(settings.parSkip, 5);
    EXPECT_EQ(settings.parIndent, 7);
    EXPECT_EQ(settings.chapterFontSize, 30);
}
