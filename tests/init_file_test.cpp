/*
 * Feeds text to readInitFile and checks what becomes of it: the custom macro table, the font sizes
 * in the global settings, the return value and the messages. This state is shared, so the
 * table-driven test resets it before each case and compares it as strings built by the dump
 * helpers. Further tests cover a missing file, a second read, lookup among macros of one name, and
 * the listing. The last one runs whole conversions that take their macros and sizes from an
 * initialisation file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/conversion.h"

#include "services/init_file.h"
#include "services/settings.h"
#include "support/harness.h"

namespace {

// The body's braces are written only if a body is present, so an absent body and an empty one give
// different texts. A blank follows each entry, hence the blank at the end of the expected strings.
std::string dumpCustomMacros() {
    std::string out;
    for (const auto& m : customMacroTable.entries) {
        out += "\\" + m->name + "[" + std::to_string(m->argCount) + "]";
        if (m->body) out += "{" + *m->body + "}";
        out += " ";
    }
    return out;
}

// Gives the three heading sizes, then three members of the document size set as a sample: size 11
// shows as normal 11, small 9, Large 16.
std::string dumpSizes() {
    const auto& d = settings.documentFontSizes;
    return std::to_string(settings.chapterFontSize) + "/" +
           std::to_string(settings.sectionFontSize) + "/" +
           std::to_string(settings.subsectionFontSize) + " normal " +
           std::to_string(d.normalSize) + " small " + std::to_string(d.smallSize) + " Large " +
           std::to_string(d.LargeSize);
}

// One input text and the state expected after reading it. Each message is followed by '|', and the
// path it names is left out here, because it differs with the scratch directory; eachNaming adds
// it for the comparison.
struct IniCase {
    const char* what;
    std::string text;
    bool ok;
    std::string macros;
    std::string sizes;
    std::string errors;
    std::string infos; // after "Reading custom macros..."
};

// What dumpSizes gives as long as no file has changed a size.
const std::string defaultSizes = "18/14/12 normal 10 small 8 Large 14";

} // namespace

TEST(InitFile, ReadsItemsAsTheFileHoldsThem) {
    const std::string longName(150, 'n');
    const std::string longBody(1500, 'b');
    // The braces balance, so the body ends where it should. A reader that called itself for each
    // brace would need 100000 nested calls here.
    const std::string deepBody = std::string(100000, '{') + std::string(100000, '}');
    // Numbers are read from the start of the value, so " -11 pt" gives -11. After an empty value
    // the next line is taken: "sectionFontSize = 9" becomes the chapter size and gives 0, and the
    // section size stays 14. A body left open swallows the lines after it, so a setting there has
    // no effect.
    const IniCase cases[] = {
        {"macros with bodies, nested braces kept, empty body absent",
         "\\bfit [1] {\\bf{\\it #1}}\n\n\t\\nothing [0] {}\n\\two [ 2]{#1 and\n{#2}}",
         true, "\\bfit[1]{\\bf{\\it #1}} \\nothing[0] \\two[2]{#1 and\n{#2}} ", defaultSizes, "",
         ""},
        {"same name twice: both listed", "\\a [0] {1}\n\\a [0] {2}\n", true,
         "\\a[0]{1} \\a[0]{2} ", defaultSizes, "", ""},
        {"heading sizes, spacing around = optional, CRLF lines",
         "chapterFontSize = 16\r\nsectionFontSize=13\r\nsubsectionFontSize =  -11 pt\r\n", true,
         "", "16/13/-11 normal 10 small 8 Large 14", "", ""},
        {"value without digits is 0", "chapterFontSize = abc\n", true, "",
         "0/14/12 normal 10 small 8 Large 14", "", ""},
        {"nothing after = takes the next line as the value",
         "chapterFontSize =\nsectionFontSize = 9\n", true, "",
         "0/14/12 normal 10 small 8 Large 14", "", ""},
        {"empty value at the end of the file changes nothing",
         "sectionFontSize = 9\nchapterFontSize =", true, "",
         "18/9/12 normal 10 small 8 Large 14", "", ""},
        {"document size 11 installs the 11-point set", "documentFontSize = 11\n", true, "",
         "18/14/12 normal 11 small 9 Large 16", "", ""},
        {"nonstandard document size is reported and ignored", "documentFontSize = 14\n", true,
         "", defaultSizes, "", "Initialisation file error: nonstandard document font size 14.|"},
        {"empty document size at the end of the file", "documentFontSize = ", true, "",
         defaultSizes, "", ""},
        {"unknown and case-different settings", "fooSize = 3\nChapterFontSize = 20\n", true, "",
         defaultSizes, "",
         "Initialisation file error: unrecognised setting fooSize.|"
         "Initialisation file error: unrecognised setting ChapterFontSize.|"},
        {"no space before [", "\\name[1]{x}\n", false, "", defaultSizes,
         "Expected [ followed by number of arguments: malformed quillon.ini file.|", ""},
        {"space before ]", "\\name [1 ] {x}\n", false, "", defaultSizes,
         "Expected ] following number of arguments: malformed quillon.ini file.|", ""},
        {"no brace before the body", "\\name [1] x\n", false, "", defaultSizes,
         "Expected { followed by macro body: malformed quillon.ini file.|", ""},
        {"comment-like line is a setting without =", "; a comment\n", false, "", defaultSizes,
         "Expected = following name: malformed quillon.ini file.|", ""},
        {"what was read before an error stays",
         "\\a [0] {A}\nchapterFontSize = 20\n% note\n\\c [0] {C}\n", false, "\\a[0]{A} ",
         "20/14/12 normal 10 small 8 Large 14",
         "Expected = following name: malformed quillon.ini file.|", ""},
        {"body left open at the end of the file",
         "\\a [0] {A}\n\\b [1] {x {y}\nchapterFontSize = 20\n", false, "\\a[0]{A} ",
         defaultSizes, "Unexpected end of file in macro body: malformed quillon.ini file.|", ""},
        {"empty file", " \n\t\n", true, "", defaultSizes, "", ""},
        {"a macro without a name is left out", "\\ [0] {X}\n\\b [0] {B}\n", true, "\\b[0]{B} ",
         defaultSizes, "Custom macro without a name ignored.|", ""},
        {"names and bodies over the old limits are kept whole",
         "\\" + longName + " [3] {" + longBody + "}", true,
         "\\" + longName + "[3]{" + longBody + "} ", defaultSizes, "", ""},
        {"deeply nested braces in a body", "\\deep [0] {" + deepBody + "}", true,
         "\\deep[0]{" + deepBody + "} ", defaultSizes, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, macros, sizes and messages of the previous case would be compared
        // with this one's expectations.
        resetForTest();
        ScratchDir dir;
        dir.write("quillon.ini", c.text);
        EXPECT_EQ(readInitFile(dir.file("quillon.ini")), c.ok);
        EXPECT_EQ(dumpCustomMacros(), c.macros);
        EXPECT_EQ(dumpSizes(), c.sizes);
        EXPECT_EQ(join(capturedErrors), eachNaming(c.errors, dir.file("quillon.ini")));
        // The opening message is expected in failing cases too, since it comes before any item is
        // read.
        EXPECT_EQ(join(capturedInfos),
                  "Reading custom macros...|" + eachNaming(c.infos, dir.file("quillon.ini")));
    }
}

TEST(InitFile, MissingFileFailsSilentlyAndKeepsTable) {
    // An entry made beforehand shows that a file that cannot be opened leaves the table as it was,
    // whereas a successful read replaces it.
    addCustomMacro({"kept", std::nullopt, 0, std::nullopt});
    EXPECT_FALSE(readInitFile("/nonexistent/quillon.ini"));
    EXPECT_TRUE(capturedErrors.empty());
    EXPECT_TRUE(capturedInfos.empty());
    EXPECT_NE(findCustomMacro("kept"), nullptr);
}

TEST(InitFile, MacrosBecomeKnownAndStayKnownAfterTheNextRead) {
    ScratchDir dir;
    dir.write("first.ini", "\\bfit [1] {\\bf{\\it #1}}\n\\gone [0] {}\n");
    dir.write("second.ini", "\\other [2] {#2#1}\n");
    ASSERT_TRUE(readInitFile(dir.file("first.ini")));
    ASSERT_NE(findMacro("bfit"), nullptr);
    EXPECT_EQ(findMacro("bfit")->argCount, 1);
    EXPECT_FALSE(findMacro("bfit")->ignored);
    EXPECT_EQ(findCustomMacro("bfit")->body, "\\bf{\\it #1}");
    // Empty braces in the file count as no body at all.
    EXPECT_FALSE(findCustomMacro("gone")->body.has_value());

    ASSERT_TRUE(readInitFile(dir.file("second.ini")));
    // The second read replaces the custom table, but findMacro still knows a name that an earlier
    // file introduced.
    EXPECT_EQ(findCustomMacro("bfit"), nullptr);
    EXPECT_EQ(findCustomMacro("other")->argCount, 2);
    EXPECT_NE(findMacro("bfit"), nullptr);
}

TEST(InitFile, FirstMacroUnderANameWinsLookup) {
    addCustomMacro({"hi", std::string("first"), 0, std::nullopt});
    addCustomMacro({"hi", std::string("second"), 1, std::nullopt});
    EXPECT_EQ(findCustomMacro("hi")->body, "first");
    // The second entry is kept in the table; lookup just stops at the first.
    EXPECT_EQ(customMacroTable.entries.size(), 2u);
}

TEST(InitFile, ListingShowsEachMacroOnTwoLines) {
    // This call meets an empty table and says so. The later one gives one message of two lines for
    // each macro, with {} for an absent body.
    showCustomMacros();
    addCustomMacro({"bfit", std::string("\\bf{\\it #1}"), 1, std::nullopt});
    addCustomMacro({"nothing", std::nullopt, 0, std::nullopt});
    showCustomMacros();
    EXPECT_EQ(join(capturedInfos),
              "No custom macros loaded.\n|\\bfit[1]\n    {\\bf{\\it #1}}|\\nothing[0]\n    {}|");
}

TEST(InitFileConversion, MacrosAndSizesFromTheFileShapeTheDocumentOnEveryRun) {
    const std::string data = std::string(QUILLON_TEST_DATA) + "/ini/";
    ScratchDir dir;
    dir.write("macros.tex", readFile(data + "macros.tex"));
    dir.write("quillon.ini", readFile(data + "quillon.ini"));
    options.inputFileName = dir.file("macros.tex");
    options.outputFileName = dir.file("macros.rtf");
    const std::string expected = readFile(data + "macros.rtf");
    // The macro table is empty after a run, so the second run gives the expected output only if it
    // reads the file again.
    for (int runNo = 1; runNo <= 2; ++runNo) {
        SCOPED_TRACE(runNo);
        ASSERT_TRUE(runConversion());
        EXPECT_EQ(dir.read("macros.rtf"), expected);
        // The end of the run releases the macros and the document size, not the headings.
        EXPECT_TRUE(customMacroTable.entries.empty());
        EXPECT_EQ(dumpSizes(), "20/16/12 normal 10 small 8 Large 14");
    }
    EXPECT_TRUE(capturedErrors.empty());
    // Two messages for two runs: the file is read once in each.
    EXPECT_EQ(std::count(capturedInfos.begin(), capturedInfos.end(), "Reading custom macros..."), 2);
}
