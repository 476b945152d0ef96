/*
 * Builds small documents as chunk trees, converts them and compares the written files with literal
 * text. T, A, O and M make the tree; the fixture's convert runs one conversion, settles its
 * outputs and returns the success flag with the text of both files. Block ids in the expected text
 * count up from 1 in a run, so a change in the order in which the writer takes ids shows up across
 * many tests. The XlpColumns tests skip the fixture, set xlpState themselves and call the event
 * handlers directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "reader/source.h"
#include "services/output_set.h"
#include "services/settings.h"
#include "support/harness.h"
#include "reader/traversal.h"
#include "xlp/xlp.h"
#include "xlp/xlp_state.h"

namespace {

using Chunk = ChunkPtr;

Chunk T(const std::string& value) { return textChunk(value); }

// The flag marks an optional argument: false for A, true for O.
template <class... C> ArgContent A(C... c) { return {false, chunkList(std::move(c)...)}; }
template <class... C> ArgContent O(C... c) { return {true, chunkList(std::move(c)...)}; }

template <class... As> Chunk M(const std::string& name, As... args) {
    // The fold below pushes from left to right, so an argument's place here is its number in the
    // handlers, counted from 1 with optional ones included.
    std::vector<ArgContent> argContents;
    (argContents.push_back(std::move(args)), ...);
    return macroChunk(name, std::move(argContents));
}

// A test appends its own lines of link id and target id and the closing brace, so an empty index
// is this text and "}\n".
const std::string indexHead = "\n\\hyindex{\n\"WXHELPCONTENTS\"\n";
const std::string contentsHead = "\\hy-9{0}{Contents\n\n}\n";

struct XlpOutcome {
    bool ok;
    std::string output;
    std::string contents;
};

// Runs the writer over a document whose top level holds the given chunks.
class XlpWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        options.conversionMode = ConversionMode::Xlp;
        options.inputFileName = dir.file("doc.tex");
        options.outputFileName = dir.file("doc.xlp");
        run.contentsFileName = dir.file("doc.con");
        run.tempContentsFileName = dir.file("doc.cn1");
    }

    template <class... C> XlpOutcome convert(C... body) {
        reader.root = M("toplevel", A(std::move(body)...));
        EXPECT_TRUE(beginWorkingDirectory());
        bool ok = xlpRun();
        // Has to come before endWorkingDirectory. A failed EXPECT lets the steps below still run;
        // ASSERT would not compile in a function that returns a value.
        EXPECT_TRUE(std::filesystem::is_empty(run.workDirectory)) << "working files left behind";
        endWorkingDirectory();
        // Outputs are settled before the files are read back, and a committed doc.con is there for
        // the next convert in the same test.
        if (ok)
            EXPECT_TRUE(runOutputs.commit());
        else
            runOutputs.rollback();
        return {ok, dir.read("doc.xlp"), dir.read("doc.con")};
    }

    ScratchDir dir;
};

TEST_F(XlpWriter, DocumentWithoutHeadingsIsTextThenEmptyIndex) {
    // With no table there is no column to pad to, and an item outside a list has no marker, so
    // neither macro leaves a trace.
    auto out = convert(T("Hello world\n"), M("item"), M("_&"), T("x\n"));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.output, "Hello world\nx\n" + indexHead + "}\n");
    EXPECT_EQ(out.contents, contentsHead);
    EXPECT_FALSE(dir.exists("doc.cn1"));
}

// A heading takes two ids: first the link at the parent level, then the target at its own. The
// chapter gets 1 and 2, the section 3 and 4, and so on, which gives the index lines. The output is
// the four level files joined in order, so link 3 ends the chapter text and target 4 opens the
// section text.
TEST_F(XlpWriter, ChapterAndSectionLandInLevelFilesWithIndexLines) {
    auto out = convert(T("Front\n"), M("chapter", A(T("Start"))), T("\nChapter text.\n"),
                       M("section", A(T("Intro"))), M("label", A(T("intro"))),
                       T("\nSection text.\n"), M("subsection", A(T("Deep"))), T("\nSub.\n"),
                       M("subsubsection", A(T("Deeper"))), T("\nSubsub.\n"));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.contents, contentsHead + "\\hy-5{1}{Start}\n\n");
    EXPECT_EQ(out.output,
              // chapters.xlp
              "Front\n\n\\hy-10{2}{Start}\nChapter text.\n\\hy-8{3}{Intro}\n\n"
              // sections.xlp
              "\n\\hy-10{4}{Intro}\nSection text.\n\\hy-8{5}{Deep}\n\n"
              // subsections.xlp
              "\n\\hy-10{6}{Deep}\nSub.\n\\hy-8{7}{Deeper}\n\n"
              // subsubsections.xlp
              "\n\\hy-10{8}{Deeper}\nSubsub.\n" +
                  indexHead + "1 2\n3 4\n5 6\n7 8\n}\n");
    EXPECT_EQ(settings.currentLabel, "intro");
}

TEST_F(XlpWriter, ArticleSectionsLinkFromTheContentsList) {
    settings.documentStyle = DocumentStyle::Article;
    auto out = convert(M("section", A(T("Intro"))), T("\nText.\n"));
    EXPECT_EQ(out.contents, contentsHead + "\\hy-5{1}{Intro}\n\n");
    EXPECT_EQ(out.output, "\n\\hy-10{2}{Intro}\nText.\n" + indexHead + "1 2\n}\n");
}

// A section written after the heading puts blocks into the chapter and section files, so
// where the heading's own blocks fall around them shows the level it was given.
TEST_F(XlpWriter, EveryHeadingNameWritesAtItsLevel) {
    const std::string chapter = "a\n\\hy-10{2}{H}b\\hy-8{3}{S}\n\n\n\\hy-10{4}{S}";
    // For a section, "a", link 1 and link 3 stand in the chapter file; target 2 with "b" and then
    // target 4 follow in the section file.
    const std::string section = "a\\hy-8{1}{H}\n\n\\hy-8{3}{S}\n\n\n\\hy-10{2}{H}b\n\\hy-10{4}{S}";
    const std::string subsection =
        "a\\hy-8{3}{S}\n\n\\hy-8{1}{H}\n\n\n\\hy-10{4}{S}\n\\hy-10{2}{H}b";
    const std::string subsubsection =
        "a\\hy-8{3}{S}\n\n\n\\hy-10{4}{S}\\hy-8{1}{H}\n\n\n\\hy-10{2}{H}b";
    const std::string twoHeadings = "1 2\n3 4\n";
    const std::string chapterLink = "\\hy-5{1}{H}\n\n";
    // The last row differs: "subsubsection*" is not in the macro table, so its title is plain text
    // and the section after it gets ids 1 and 2.
    struct Case {
        const char* name;
        std::string output;
        std::string indexLines;
        std::string contentsLinks;
    } cases[] = {
        {"chapter", chapter, twoHeadings, chapterLink},
        {"chapter*", chapter, twoHeadings, chapterLink},
        {"section", section, twoHeadings, ""},
        {"section*", section, twoHeadings, ""},
        {"subsection", subsection, twoHeadings, ""},
        {"subsection*", subsection, twoHeadings, ""},
        {"membersection", subsection, twoHeadings, ""},
        {"functionsection", subsection, twoHeadings, ""},
        {"subsubsection", subsubsection, twoHeadings, ""},
        {"subsubsection*", "aHb\\hy-8{1}{S}\n\n\n\\hy-10{2}{S}", "1 2\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = convert(T("a"), M(c.name, A(T("H"))), T("b"), M("section", A(T("S"))));
        EXPECT_EQ(out.output, c.output + indexHead + c.indexLines + "}\n");
        EXPECT_EQ(out.contents, contentsHead + c.contentsLinks);
    }
}

// Link 1 comes before the label it names, so links can be matched only once the whole document has
// been read. The heading's pair "2 3" is therefore written first and the links' pairs follow. Link
// 5 names a label that does not exist: its block is written, but it gets no index line.
TEST_F(XlpWriter, LinksResolveByLabelAtTheEnd) {
    auto out =
        convert(M("helpref", A(T("early")), A(T("intro"))), M("chapter", A(T("Intro"))),
                M("label", A(T("intro"))), T("\nSee "), M("helpref", A(T("again")), A(T("intro"))),
                T(", "), M("helprefn", A(T("nowhere")), A(T("missing"))), T(", "),
                M("helpref", O(T("other.html")), A(T("file")), A(T("intro"))), T(".\n"));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.contents, contentsHead + "\\hy-5{2}{Intro}\n\n");
    EXPECT_EQ(out.output, "\\hy-13{1}{early}\n\\hy-10{3}{Intro}\nSee \\hy-13{4}{again}, "
                          "\\hy-13{5}{nowhere}, \\hy-13{6}{file}.\n" +
                              indexHead + "2 3\n1 3\n4 3\n6 3\n}\n");
}

// The link block in the title must not become the heading's registered target.
TEST_F(XlpWriter, LinkInHeadingTitleLeavesTheHeadingItsOwnTarget) {
    // The chapter takes 1 and 2 at its start, the link in its title takes 3. Both links resolve to
    // 2. The title goes to two files, so block 3 appears twice under the same id.
    auto out = convert(M("chapter", A(T("See "), M("helpref", A(T("x")), A(T("intro"))))),
                       M("label", A(T("intro"))), T("\n"),
                       M("helpref", A(T("back")), A(T("intro"))));
    EXPECT_EQ(out.contents, contentsHead + "\\hy-5{1}{See \\hy-13{3}{x}}\n\n");
    EXPECT_EQ(out.output, "\n\\hy-10{2}{See \\hy-13{3}{x}}\n\\hy-13{4}{back}" + indexHead +
                              "1 2\n3 2\n4 2\n}\n");
}

// The inner list has its own count, so the outer one goes on with "2." after it. A description
// item without an optional argument has no marker and takes no id.
TEST_F(XlpWriter, ListsNumberTheirOwnItems) {
    auto out = convert(
        M("enumerate",
          A(M("item"), T(" one\n"), M("itemize", A(M("item"), T(" a\n"), M("item"), T(" b\n"))),
            M("item"), T(" two\n"))),
        M("description", A(M("item", O(T("Term"))), T(" def\n"), M("item"), T(" plain\n"))));
    EXPECT_EQ(out.output, "\\hy-8{1}{1.}  one\n\\hy-8{2}{o}  a\n\\hy-8{3}{o}  b\n"
                          "\\hy-8{4}{2.}  two\n\\hy-8{5}{Term}  def\n plain\n" +
                              indexHead + "}\n");
}

TEST_F(XlpWriter, TableSeparatorsPadBothRowsToTheSameColumns) {
    auto out = convert(T("Table:\n"),
                       M("tabular", A(T("|l|c|r|")),
                         A(T("a"), M("_&"), T("b"), M("_&"), T("c"), M("\\"), T("d"), M("_&"),
                           T("e"), M("_&"), T("f\n"))),
                       M("tabular", O(T("t")), A(T("ll")), A(T("xy"), M("_&"), T("z"))));
    // Three columns are 80 / 3 = 26 wide: "a" needs 25 spaces to reach 26, and "b", ending at 27,
    // needs 25 to reach 52. The row break starts the count again for "d". Two columns are 40 wide,
    // so "xy" gets 38; block markup does not count.
    std::string pad(25, ' ');
    EXPECT_EQ(out.output, "Table:\n\\hy-14{1}{a" + pad + "b" + pad + "c\nd" + pad + "e" + pad +
                              "f\n}\\hy-14{2}{xy" + std::string(38, ' ') + "z}" + indexHead +
                              "}\n");
}

// func, pfunc and member are wrapped in a block as a whole, clipsfunc and param just around the
// name, so "bool (" stands before block 4.
TEST_F(XlpWriter, FunctionDescriptionsGoToTheSubsectionLevel) {
    auto out = convert(T("Front\n"), M("func", A(T("void")), A(T("Draw")), A(T("int x"))), T("\n"),
                       M("pfunc", A(T("int")), A(T("cb")), A(T("void"))), T("\n"),
                       M("member", A(T("int")), A(T("count"))), T("\n"),
                       M("clipsfunc", A(T("bool")), A(T("run")), A(T("x"))), T("\n"),
                       M("param", A(T("int")), A(T("x"))));
    EXPECT_EQ(out.output, "Front\n\\hy-8{1}{void Draw(int x)}\n\\hy-8{2}{int (*cb)(void)}\n"
                          "\\hy-8{3}{int count}\nbool (\\hy-8{4}{run}x)\nint \\hy-8{5}{x}" +
                              indexHead + "}\n");
}

struct StyleCase {
    const char* name;
    bool withArgument;
    std::string expected;
};

TEST_F(XlpWriter, StyleAndTextMacros) {
    const StyleCase cases[] = {
        {"bf", true, "\\hy-8{1}{x}"},
        {"it", true, "\\hy-7{1}{x}"},
        {"sl", true, "\\hy-7{1}{x}"},
        {"tt", true, "\\hy-14{1}{x}"},
        {"small", true, "\\hy-12{1}{x}"},
        {"tiny", true, "\\hy-12{1}{x}"},
        {"normal", true, "\\hy-1{1}{x}"},
        {"large", true, "\\hy-6{1}{x}\n"},
        {"LARGE", true, "\\hy-5{1}{x}\n"},
        {"verbatim", true, "\\hy-14{1}{x}"},
        {"Large", true, "x"},
        {"normalsize", true, "x"},
        {"void", false, "void"},
        {"ostrel", false, "OSTREL"},
        {"pelorus", false, "peLORUS"},
        {"par", false, "\n"},
        {"\\", false, "\n"},
        {"hline", false, std::string(80, '-')},
        {"hrule", false, "\n" + std::string(66, '-')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = c.withArgument ? convert(M(c.name, A(T("x")))) : convert(M(c.name));
        EXPECT_EQ(out.output, c.expected + indexHead + "}\n");
    }
}

// The first maketitle has no author yet, so it writes nothing and uses up no id.
TEST_F(XlpWriter, TitleBlockNeedsTitleAndAuthor) {
    auto out = convert(M("title", A(T("My Doc"))), M("maketitle"), M("author", A(T("Me"))),
                       M("date", A(T("May"))), M("maketitle"));
    EXPECT_EQ(out.output, "\\hy-5{1}{My Doc}\n\n\\hy-6{2}{Me}\n\nMay\n" + indexHead + "}\n");
}

// The macro writes link 3 and target 4 itself, then the default handler adds the visible heading
// as blocks 5 and 6. Link 7 finds target 4 though no label is given.
TEST_F(XlpWriter, ReferencesPartIsTargetAndGetsTheDefaultHeading) {
    settings.documentStyle = DocumentStyle::Article;
    auto out = convert(M("section", A(T("S"))), M("references"), T("[1] Entry\n"),
                       M("helpref", A(T("refs")), A(T("references"))));
    EXPECT_EQ(out.contents, contentsHead + "\\hy-5{1}{S}\n\n\\hy-5{3}{References}\n\n");
    EXPECT_EQ(out.output, "\n\\hy-10{2}{S}\n\\hy-10{4}{References}\\hy-5{5}{\\hy-8{6}{References}}"
                          "\n\n[1] Entry\n\\hy-13{7}{refs}" +
                              indexHead + "1 2\n3 4\n7 4\n}\n");
}

TEST_F(XlpWriter, ContentsCopyComesFromThePreviousRun) {
    // There is no doc.con yet, so a notice stands in for the contents. This run's doc.con is what
    // the second one copies.
    auto first = convert(M("tableofcontents"), M("chapter", A(T("One"))));
    EXPECT_EQ(first.output,
              "RUN QUILLON AGAIN FOR CONTENTS PAGE\n\n\\hy-10{2}{One}" + indexHead + "1 2\n}\n");
    EXPECT_EQ(capturedInfos,
              std::vector<std::string>{"Run Quillon again to include contents page."});
    auto second = convert(M("tableofcontents"), M("chapter", A(T("One"))));
    EXPECT_EQ(second.output, first.contents + "\n\\hy-10{2}{One}" + indexHead + "1 2\n}\n");
    EXPECT_EQ(second.contents, first.contents);
}

TEST_F(XlpWriter, FileThatCannotBeOpenedFailsTheRunWithItsName) {
    options.outputFileName = dir.file("missing/doc.xlp");
    auto out = convert(T("x\n"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(capturedErrors,
              std::vector<std::string>{"Cannot open file " + dir.file("missing/doc.xlp") + "."});

    // Now neither file can be opened, yet the one message names the contents file: it is opened
    // first and the run stops there.
    capturedErrors.clear();
    run.contentsFileName = dir.file("missing/doc.con");
    out = convert(T("x\n"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(capturedErrors,
              std::vector<std::string>{"Cannot open file " + dir.file("missing/doc.con") + "."});
}

TEST_F(XlpWriter, MissingFileNamesFailWithoutMessage) {
    options.outputFileName.reset();
    EXPECT_FALSE(convert(T("x")).ok);
    EXPECT_TRUE(capturedErrors.empty());
    EXPECT_FALSE(dir.exists("doc.cn1"));
}

// The pad has to stay within what the output column can count.
TEST(XlpColumns, SeparatorPadsOnlyToColumnsTheOutputColumnCanHold) {
    // With one column the step is 80: the 409th separator aims at 80 * 409 = 32720, which fits in
    // 16 bits, while the 410th would need 32800, above 32767, and is not padded.
    struct Case {
        std::int16_t columnCount;
        std::int16_t columnNumberBefore;
        std::size_t spaces;
    } cases[] = {{0, 0, 0}, {3, 0, 26}, {1, 408, 32720}, {1, 409, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columnNumberBefore);
        xlpState.columnCount = c.columnCount;
        xlpState.columnNumber = c.columnNumberBefore;
        // The newline brings the output column to 0, so the column read afterwards is the number
        // of spaces.
        outputText("\n", true);
        xlpMacroEvent("_&", 0, true);
        EXPECT_EQ(outputColumn(), static_cast<std::int16_t>(c.spaces));
        EXPECT_EQ(xlpState.columnNumber, c.columnNumberBefore + 1);
    }
}

TEST(XlpColumns, ColumnCountIsTheAsciiLettersOfTheColumnFormat) {
    struct Case {
        const char* format;
        std::int16_t columns;
    } cases[] = {{"|l|c|r|", 3}, {"p{3cm}l", 4}, {"|\xE9|l|", 1}, {"||", 0}};
    // In "p{3cm}l" the letters p, c, m and l count, which makes 4; the byte 0xE9 is not an ASCII
    // letter. The stale 5 shows that reading the format resets the column number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        xlpState.columnNumber = 5;
        ArgumentTextOverride text(c.format);
        // False means that the format itself is not written as text.
        EXPECT_FALSE(xlpArgumentEvent("tabular", 1, true));
        EXPECT_EQ(xlpState.columnCount, c.columns);
        EXPECT_EQ(xlpState.columnNumber, 0);
    }
}

} // namespace
