/*
 * Feeds the converter malformed, self-referring or very large input and checks that it ends, keeps
 * the text it should and reports what it cut. A test creates a ScratchDir first, writes its input
 * there and then runs convert, which resets the shared state, fills the global options and calls
 * runConversion. Results are read back from the output files and from capturedErrors, both of
 * which outlive the call. The last two tests expect the run to fail instead, because output that
 * repeats without limit must stop it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/conversion.h"
#include "app/routing.h"
#include "reader/traversal.h"
#include "services/references.h"
#include "support/harness.h"

namespace {

struct Mode {
    const char* name;
    ConversionMode mode;
    bool winHelp;
    // Also fixes the base name of side files: with "out.html" the tests read out_contents.html and
    // out50000.html, and with "help.rtf" the contents list is help.con.
    const char* output;
};

// Tests pick entries by position (0 rtf, 1 winhelp, 2 html), so the order matters. The first two
// share ConversionMode::Rtf and differ in the winHelp flag and the output name.
constexpr Mode modes[] = {
    {"rtf", ConversionMode::Rtf, false, "out.rtf"},
    {"winhelp", ConversionMode::Rtf, true, "help.rtf"},
    {"html", ConversionMode::Html, false, "out.html"},
    {"xlp", ConversionMode::Xlp, false, "out.xlp"},
};

// Converts doc.tex of the current directory in one mode, from a clean state.
bool convert(const Mode& m) {
    // The reset comes first so that it cannot undo the options set below.
    resetForTest();
    options.conversionMode = m.mode;
    options.winHelp = m.winHelp;
    options.inputFileName = "doc.tex";
    options.outputFileName = m.output;
    return runConversion();
}

// doc.tex converts in every mode, and each conversion reports what it had to cut short.
void expectEveryModeConvertsAndReports() {
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(convert(m));
        EXPECT_FALSE(capturedErrors.empty());
    }
}

bool anyErrorContains(const std::string& part) {
    for (const auto& e : capturedErrors)
        if (e.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(Hostile, DeepNestingIsReportedInEveryMode) {
    ScratchDir dir;
    const int depth = 100000;
    dir.write("doc.tex", std::string(depth, '{') + "deep" + std::string(depth, '}') + "\nafter\n");
    expectEveryModeConvertsAndReports();
}

TEST(Hostile, SelfExpandingMacrosStop) {
    ScratchDir dir;
    // Two ways to recurse: \loopy, defined in the ini file, doubles at each expansion, while
    // \again, defined in the document, adds one x each time.
    dir.write("quillon.ini", "\\loopy [0]{\\loopy\\loopy}\n");
    dir.write("doc.tex", "\\newcommand{\\again}{x\\again}\nA \\loopy B \\again C\n");
    expectEveryModeConvertsAndReports();
}

TEST(Hostile, FileThatIncludesItselfIsReported) {
    ScratchDir dir;
    dir.write("doc.tex", "start\n\\input{doc.tex}\nend\n");
    EXPECT_TRUE(convert(modes[0]));
    EXPECT_TRUE(anyErrorContains("doc.tex"));
    // Text after the refused include must still arrive, so the error may not end the conversion.
    EXPECT_NE(dir.read("out.rtf").find("end"), std::string::npos);
}

TEST(Hostile, FileThatIncludesItselfOverAndOverStops) {
    ScratchDir dir;
    // Two includes of itself at each of fifteen levels would read the file 2^14 times.
    std::string part;
    // 2000 lines of 49 bytes make about 98 KB, so 2^14 readings would come to some 1.6 GB.
    for (int i = 0; i < 2000; ++i) part += "A line of text in the part that includes itself.\n";
    dir.write("doc.tex", "start\n\\input{part}\nend\n");
    dir.write("part.tex", part + "\\input{part}\n\\input{part}\n");
    expectEveryModeConvertsAndReports();
    EXPECT_TRUE(anyErrorContains("Files included over and over make the document too long"));
    EXPECT_NE(dir.read("out.xlp").find("end"), std::string::npos);
}

TEST(Hostile, FiftyMegabyteLineIsKeptWhole) {
    ScratchDir dir;
    std::string line;
    line.reserve(50u << 20);
    while (line.size() < (50u << 20)) line += "word ";
    dir.write("doc.tex", line + "LAST");
    EXPECT_TRUE(convert(modes[2]));
    std::string page = dir.read("out_contents.html");
    EXPECT_NE(page.find("LAST"), std::string::npos);
    // The words fill exactly 50 MiB, so the strict comparison holds only if the page has more than
    // that many bytes.
    EXPECT_GT(page.size(), 50u << 20);
}

TEST(Hostile, UnterminatedBibValueIsReported) {
    ScratchDir dir;
    // The first entry is well formed and the second lacks its closing braces, so the file ends
    // inside a value.
    dir.write("refs.bib", "@book{k1, title = {Fine}}\n@book{k2, title = {never closed\n");
    dir.write("doc.tex", "See \\cite{k1}.\n\\bibliography{refs}\n");
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(convert(m));
        // The guard is needed because indexing an empty vector is undefined, and the list may be
        // empty when this check fails.
        EXPECT_TRUE(anyErrorContains("malformed .bib file.")) << (capturedErrors.empty() ? "" : capturedErrors[0]);
    }
}

TEST(Hostile, BitmapClaimingHugeSizeWritesNoRunawayPicture) {
    ScratchDir dir;
    std::string bmp = "BM";
    bmp += std::string(16, '\0');
    // Width and height are both 0x7fffffff, followed by 1 plane and 24 bits per pixel. The
    // explicit length 12 keeps the zero bytes, at which a plain literal would be cut. With the
    // zeros around it the file is 54 bytes: headers and no pixels.
    bmp += std::string("\xff\xff\xff\x7f\xff\xff\xff\x7f\x01\x00\x18\x00", 12);
    bmp += std::string(24, '\0');
    dir.write("pic.bmp", bmp);
    dir.write("doc.tex", "\\begin{figure}\n\\psboxto(0cm;0cm){pic.eps}\n\\caption{A}\n\\end{figure}\n"
                         "\\image{1cm;1cm}{pic.bmp}\ntext\n");
    for (bool help : {false, true}) {
        Mode m = modes[help ? 1 : 0];
        EXPECT_TRUE(convert(m));
        EXPECT_LT(dir.read(m.output).size(), 1u << 20);
    }
}

TEST(Hostile, ReferenceFileWithHugeFieldsLoads) {
    ScratchDir dir;
    std::string label(10000, 'l'), file(10000, 'f'), text(10000, '9');
    dir.write("out.ref", label + " " + file + " section " + text + "\n");
    dir.write("doc.tex", "See \\ref{" + label + "}.\n");
    EXPECT_TRUE(convert(modes[0]));
    // Finds the number only if all 10000 digits survived loading and output.
    EXPECT_NE(dir.read("out.rtf").find(text), std::string::npos);
}

TEST(Hostile, NulAndHighBytesPassThrough) {
    ScratchDir dir;
    std::string source = "caf\xc3\xa9 \xff\xfe ";
    // Appended as a single char, since a NUL inside a literal would end the string there. Finding
    // "tail" later shows that reading went on past it.
    source += '\0';
    source += " tail\n";
    dir.write("doc.tex", source);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(convert(m));
    }
    EXPECT_NE(dir.read("out.xlp").find("tail"), std::string::npos);
}

TEST(Hostile, NestedHeadingTitlesDoNotMultiplyWithoutBound) {
    ScratchDir dir;
    std::string source;
    // Each title holds the next heading. If every level wrote its title twice, the innermost would
    // appear 2^60 times and the test would not finish.
    for (int i = 0; i < 60; ++i) source += "\\section{t" + std::to_string(i);
    source += std::string(60, '}') + "\nafter\n";
    dir.write("doc.tex", source);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(convert(m));
    }
}

TEST(Hostile, TitlePageInsideTitleIsWrittenOnce) {
    ScratchDir dir;
    // Each field calls \maketitle while the title page is being written, which would recurse
    // endlessly if the inner calls were obeyed.
    dir.write("doc.tex", "\\title{T\\maketitle}\\author{A\\maketitle}\\date{D\\maketitle}\n"
                         "\\maketitle\nbody\n");
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(convert(m));
        EXPECT_TRUE(capturedErrors.empty()) << capturedErrors.front();
    }
}

TEST(Hostile, RepeatedTitlesCannotFillTheDisk) {
    ScratchDir dir;
    std::string source;
    for (int i = 0; i < 24; ++i) source += "\\section{" + std::string(4000, 'w') + " ";
    source += std::string(24, '}') + "\n";
    dir.write("doc.tex", source);
    EXPECT_TRUE(convert(modes[1]));
    // Doubling at each of 24 levels would write the innermost 4000 letters 2^24 times, about 67
    // GB. The size is taken from the file system, so the file is not loaded.
    EXPECT_LT(std::filesystem::file_size(dir.file(modes[1].output)), 80u << 20);
}

TEST(Hostile, HeadingsInsideTitlesOpenBoundedNumberOfPages) {
    ScratchDir dir;
    std::string source;
    for (int i = 0; i < 40; ++i) source += "\\section{t" + std::to_string(i);
    source += std::string(40, '}') + "\n";
    dir.write("doc.tex", source);
    EXPECT_TRUE(convert(modes[2]));
    std::size_t pages = 0;
    // Counts every entry in the directory, doc.tex included, so the limit is a loose upper bound
    // on pages.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++pages;
    }
    EXPECT_LT(pages, 20000u);
}

TEST(Hostile, FiftyThousandSectionsConvertWholeInEveryMode) {
    ScratchDir dir;
    constexpr int sections = 50000;
    std::string source = "\\documentstyle{report}\n";
    // A section takes at most 38 bytes, with five-digit numbers, so 40 each avoids regrowth.
    source.reserve(sections * 40);
    for (int i = 1; i <= sections; ++i)
        source += "\\section{S" + std::to_string(i) + "}\nOne sentence " + std::to_string(i) + ".\n\n";
    dir.write("doc.tex", source);
    const std::string last = "One sentence " + std::to_string(sections) + ".";
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(convert(m));
        EXPECT_TRUE(capturedErrors.empty()) << capturedErrors.front();
        // HTML puts each section on its own numbered page, so the last sentence is in
        // out50000.html; the other modes write one file.
        std::string lastFile = m.mode == ConversionMode::Html
                                   ? "out" + std::to_string(sections) + ".html"
                                   : std::string(m.output);
        EXPECT_NE(dir.read(lastFile).find(last), std::string::npos);
    }
}

namespace {

// Writes every argument three times over, the copies walking the arguments inside
// them again: nested groups multiply the output without bound.
bool tripleArgument(std::string_view, std::int16_t, bool isStart) {
    if (isStart) {
        const DocChunk* arg = currentArgChunk();
        traverseChunk(arg, nullptr, true);
        traverseChunk(arg, nullptr, true);
    }
    // Returning true at the start lets the caller make the third walk. With 40 nested groups the
    // text would come out at least 3^40 times.
    return isStart;
}

} // namespace

TEST(Hostile, WalkThatRepeatsItselfIsStoppedAndFailsTheRun) {
    ScratchDir dir;
    dir.write("doc.tex", "\\section{" + std::string(40, '{') + "text" + std::string(40, '}') + "}\n");
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        // Repeats the steps of convert, because the handler has to be installed between the reset
        // and the run.
        resetForTest();
        eventHandlersFor(m.mode).argument = tripleArgument;
        options.conversionMode = m.mode;
        options.winHelp = m.winHelp;
        options.inputFileName = "doc.tex";
        options.outputFileName = m.output;
        EXPECT_FALSE(runConversion());
        EXPECT_TRUE(anyErrorContains("repeat its text"));
    }
}

TEST(Hostile, ContentsCopiedAgainAndAgainStopTheRun) {
    ScratchDir dir;
    std::string source;
    for (int i = 0; i < 100; ++i) source += "\\tableofcontents\n";
    dir.write("doc.tex", source);
    // A hundred copies of 8 MiB would add 800 MiB to the output.
    const std::string contents(8u << 20, 'c');
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        std::string base = m.output;
        // Gives out.con or help.con. It is written before each run because three of the modes
        // share out.con.
        dir.write(base.substr(0, base.find('.')) + ".con", contents);
        EXPECT_FALSE(convert(m));
        EXPECT_TRUE(anyErrorContains("repeat its text"));
    }
}
