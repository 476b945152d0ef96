// The RTF writer's pieces that a whole document shows poorly: the preparation pass, the
// format stack, bitmaps, table stops, and the run's failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/conversion.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "rtf/rtf.h"
#include "rtf/rtf_internal.h"
#include "services/output_set.h"
#include "services/references.h"
#include "services/settings.h"
#include "support/harness.h"

namespace {

std::unique_ptr<DocChunk> text(const std::string& v) { return textChunk(v); }

// A one-argument macro whose argument holds the given chunks.
std::unique_ptr<DocChunk> macro(const std::string& name, std::vector<std::unique_ptr<DocChunk>> content) {
    // The single argument fixes the depth the tests rely on: the macro's first child is the
    // argument and the given chunks are that argument's children.
    std::vector<ArgContent> args(1);
    args[0].content = std::move(content);
    return macroChunk(name, std::move(args));
}

// The preparation pass rewrites the tree in place, so the result is read back from the same text
// chunk: root, its argument, then the first chunk. It is copied into a string of its own because
// the tree dies when this returns.
std::string prepared(const std::string& value, bool verbatim) {
    auto root = verbatim ? macro("verbatim", chunkList(text(value))) : macro("toplevel", chunkList(text(value)));
    prepareRtfText(root.get());
    return std::string(root->children()[0]->children()[0]->value());
}

// The bytes of a BMP file: the file header, a 40-byte information header and the rest.
std::string bmp(std::int32_t width, std::int32_t height, std::int16_t bits, const std::string& rest) {
    std::string b = "BM";
    // Appends the low byte first, as BMP stores its numbers: 54 in four bytes becomes 36 00 00 00
    // in hexadecimal. Negative sizes keep their bit pattern through the unsigned cast.
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The total file size: 14 bytes of file header, 40 of information header and whatever follows.
    // The same 54 is written below as the offset of the pixel data.
    put(54 + static_cast<std::uint32_t>(rest.size()), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(static_cast<std::uint16_t>(bits), 2);
    // The fields from the header size to the bit count take 16 bytes, so 24 zero bytes complete
    // the 40: compression, image size, resolution and colour counts.
    b.append(24, '\0');
    return b + rest;
}

// Runs the two halves of the picture writer on one open file and returns what they wrote together.
// The bits are asked for only when the head was accepted, so a refused file shows just what
// writePicture itself wrote. The file is opened and closed here, around both calls.
std::string pictureOf(const std::string& bytes, bool wbitmap) {
    ScratchDir dir;
    dir.write("p.bmp", bytes);
    std::FILE* f = std::fopen(dir.file("p.bmp").c_str(), "rb");
    OutputCapture out;
    if (writePicture(f, wbitmap)) {
        EXPECT_TRUE(writePictureBits(f));
    }
    std::fclose(f);
    return out.text();
}

} // namespace

// Outside verbatim a line end between words becomes a line feed plus a space, since RTF readers
// ignore the line feed itself. Several in a row give one, a line end at either edge of the text is
// dropped, and so is one that already has a space after it. In verbatim each becomes \line, braces
// and backslashes are escaped, and backquotes stay as they are.
TEST(RtfPrepare, TextConversion) {
    struct Case {
        const char* input;
        bool verbatim;
        const char* expected;
    } cases[] = {
        {"a\nb", false, "a\n b"},
        {"a\n\nb", false, "a\n b"},
        {"\nb", false, "b"},
        {"a\n", false, "a"},
        {"a\n b", false, "a b"},
        {"a\n\rb", false, "a\n\r b"},
        {"a\n\xC3\xA9", false, "a\n \\'e9"},
        // UTF-8 as the code page's bytes, else as \uN; a byte of no sequence is the code
        // page's own (Latin-1 input), and stays itself.
        {"Caf\xC3\xA9 \xE2\x80\x94 \xCE\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xA3\xE9 \xC3", false,
         "Caf\\'e9 \\'97 \\u937? \\'80 \\u-10179?\\u-8704? \\'a3\\'e9 \\'c3"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D {\xEF\xBF\xBD}", true, "\\'93q\\'94 \\{\\u-3?\\}"},
        {"\xC0\x80 \xED\xA0\x80", false, "\\'c0\\'80 \\'ed\\'a0\\'80"},
        {"``quoted'' and `single'", false, "\"quoted'' and 'single'"},
        {"{x}\\y", false, "{x}\\y"},
        {"a\\b {c}\nd\n", true, "a\\\\b \\{c\\}\\line\nd\\line\n"},
        {"``x``", true, "``x``"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prepared(c.input, c.verbatim), c.expected) << c.input;
    // Longer than any fixed buffer would hold: kept whole.
    std::string lines;
    // Each line end grows from one byte to the six of \line and a line feed, so 30000 bytes of
    // input become 180000.
    for (int i = 0; i < 30000; ++i) lines += "\\line\n";
    EXPECT_EQ(prepared(std::string(30000, '\n'), true), lines);
}

TEST(RtfPrepare, VerbatimEndsWithItsMacroAndIgnoredMacrosAreLeftAlone) {
    auto root = macro("toplevel", chunkList(macro("verbatim", chunkList(text("{\n"))), text("`a\nb"),
                                         macro("comment", chunkList(text("`c`")))));
    // One pass over three siblings shows that the verbatim rules hold for that macro's own
    // argument only: the brace and line end inside it are escaped, while the next text gets the
    // ordinary quote and line end treatment. The text below the comment macro keeps its
    // backquotes.
    prepareRtfText(root.get());
    const auto body = root->children()[0]->children();
    EXPECT_EQ(body[0]->children()[0]->children()[0]->value(), "\\{\\line\n");
    EXPECT_EQ(body[1]->value(), "'a\n b");
    EXPECT_EQ(body[2]->children()[0]->children()[0]->value(), "`c`");
}

// The formats form a stack that macro starts push and macro ends pop. With an empty stack nothing
// is written. With center inside itemize only \qc appears, and the list's indents come back once
// center has ended.
TEST(RtfFormats, WriteFormatsUsesOnlyTheInnermostFormat) {
    {
        OutputCapture out;
        writeFormats();
        EXPECT_EQ(out.text(), "");
    }
    // These start events run with no capture open; only their effect on the format stack matters
    // here.
    rtfMacroEvent("itemize", 1, true);
    rtfMacroEvent("center", 1, true);
    {
        OutputCapture out;
        // A paragraph ends with \pard, which resets the paragraph's properties, so the innermost
        // format has to be written again straight after it.
        rtfMacroEvent("par", 0, true);
        EXPECT_EQ(out.text(), "\\par\\pard\n\\qc\n\n");
    }
    rtfMacroEvent("center", 1, false);
    // The indent is in points and RTF counts in twips, twenty to the point: 10 becomes \fi200.
    settings.parIndent = 10;
    {
        OutputCapture out;
        writeFormats();
        EXPECT_EQ(out.text(), "\\tx360\\li360\\fi200\n");
    }
    // Inside a table the first-line indent is left out, while the list's own tab stop and left
    // indent stay.
    rtfState.run.inTabular = true;
    {
        OutputCapture out;
        writeFormats();
        EXPECT_EQ(out.text(), "\\tx360\\li360\n");
    }
}

// The literal text around the conversions must survive unchanged, including backslashes and braces
// that are RTF markup. The numbers cover zero, a negative and the largest 32-bit int, and an empty
// text adds nothing.
TEST(RtfFormats, FormatFillsNumbersAndTextsAsPrintfWould) {
    EXPECT_EQ(rtfFormat("\\fs%d\n", 24), "\\fs24\n");
    EXPECT_EQ(rtfFormat("%d.%d.%d. ", 1, -2, 2147483647), "1.-2.2147483647. ");
    EXPECT_EQ(rtfFormat("{\\v %s}\\par", "topic12"), "{\\v topic12}\\par");
    EXPECT_EQ(rtfFormat("%s%d%s", "", 0, "x"), "0x");
    EXPECT_EQ(rtfFormat("plain"), "plain");
    // Conversions other than %d and %s are left to the C library.
    EXPECT_EQ(rtfFormat("[%3d|%-3s] 100%%", 7, "a"), "[  7|a  ] 100%");
    // A result of more than 300 characters that also needs a number and a doubled percent sign:
    // the text's length must not cut off what follows it.
    EXPECT_EQ(rtfFormat("%s %d%%", std::string(300, 'w').c_str(), 5), std::string(300, 'w') + " 5%");
}

// In the cases with two or more columns the stops lie 6000 / (n - 1) twips apart: four columns
// step by 2000 and end at 8000, three step by 3000 and end at 9000. One column has its stop at
// 6000, where that division would be by zero, and no columns give no stops.
TEST(RtfTables, TabStopsSpreadOverTheRow) {
    EXPECT_EQ(rtfTabStops(0), std::vector<int>{});
    EXPECT_EQ(rtfTabStops(1), std::vector<int>{6000});
    EXPECT_EQ(rtfTabStops(2), (std::vector<int>{6000, 12000}));
    EXPECT_EQ(rtfTabStops(3), (std::vector<int>{3000, 6000, 9000}));
    EXPECT_EQ(rtfTabStops(4), (std::vector<int>{2000, 4000, 6000, 8000}));
}

TEST(RtfBitmap, HeadAndDump) {
    // The length is given explicitly because the data holds a zero byte, at which a plain C string
    // would end.
    std::string rest = std::string("\x0D\x0A\x1A\xAB\x00\xFF\x7F\x80", 8);
    // A row of 16 pixels at 4 bits is 8 bytes, so the dump breaks after 16 hex digits. It starts
    // with the information header, not the "BM" header: 40 bytes plus the 8 of rest make six
    // lines. The goal sizes count 15 twips to a pixel, as at 96 dots per inch: 16 * 15 = 240.
    EXPECT_EQ(pictureOf(bmp(16, 16, 4, rest), false),
              "{\\pict\\dibitmap\\picw16\\pich16\\wbmbitspixel4\\wbmplanes1\\wbmwidthbytes8"
              "\\picwgoal240\\pichgoal240\n"
              "2800000010000000\n1000000001000400\n0000000000000000\n0000000000000000\n"
              "0000000000000000\n0D0A1AAB00FF7F80\n}\n");
    // Three pixels at one bit make 3 / 8 = 0 whole bytes. The head and the dump are compared
    // separately, split at the first line feed; the dump is the 40 header bytes, 32 digits and 48
    // zeros.
    std::string help = pictureOf(bmp(3, 2, 1, ""), true);
    EXPECT_EQ(help.substr(0, help.find('\n')),
              "{\\pict\\wbitmap\\picw3\\pich2\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes0"
              "\\picwgoal45\\pichgoal30");
    // No bytes to a line: the whole dump is one line after an empty one.
    EXPECT_EQ(help.substr(help.find('\n')),
              "\n\n28000000030000000200000001000100" + std::string(48, '0') + "\n}\n");
}

// The width is pixels times bits divided by 8, rounded down and not padded to the four-byte rows
// of a BMP: 9 pixels at 2 bits are 18 bits and give 2, and 10 at 1 bit give 1. A bit count of zero
// gives zero.
TEST(RtfBitmap, RowWidthInBytes) {
    struct Case {
        std::int32_t width;
        std::int16_t bits;
        int widthBytes;
    } cases[] = {{16, 4, 8}, {10, 1, 1}, {9, 2, 2}, {10, 8, 10}, {10, 24, 30}, {5, 16, 10},
                 {3, 32, 12}, {7, 0, 0}};
    for (const auto& c : cases) {
        // Only the head matters here, so the height is 1 and there is no pixel data.
        std::string head = pictureOf(bmp(c.width, 1, c.bits, ""), false);
        // The backslash that starts the next control word is part of the search text; without it
        // an expected 1 would also match 10.
        EXPECT_NE(head.find("\\wbmwidthbytes" + std::to_string(c.widthBytes) + "\\"),
                  std::string::npos)
            << c.width << "x" << c.bits;
    }
    // Goal sizes past the 16-bit range are written whole.
    EXPECT_NE(pictureOf(bmp(3000, 1, 8, ""), false).find("\\picwgoal45000\\"), std::string::npos);
}

// An empty result means that not even the opening of the \pict group was written, so a caller can
// still put something else in its place. The second file has the right signature but stops after
// 30 of its 54 header bytes. Neither case adds an info message.
TEST(RtfBitmap, NotABitmapOrCutShortWritesNothing) {
    EXPECT_EQ(pictureOf("GIF89a" + std::string(60, '\0'), false), "");
    EXPECT_EQ(pictureOf(bmp(16, 16, 4, "").substr(0, 30), false), "");
    EXPECT_TRUE(capturedInfos.empty());
}

// The output name is left unset, so the run has to refuse before it creates a file, and it does so
// without an error message.
TEST(RtfRun, NeedsBothFileNames) {
    ScratchDir dir;
    options.inputFileName = "in.tex";
    EXPECT_FALSE(rtfRun());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(capturedErrors.empty());
}

TEST(RtfRun, FileThatCannotBeCreatedFailsTheRunAndNamesIt) {
    ScratchDir dir;
    // A minimal tree, set directly in the reader because no source file is parsed here.
    reader.root = macro("toplevel", chunkList(text("x")));
    options.inputFileName = "in.tex";
    // The directory "missing" is never made, so no file can be created at these paths.
    options.outputFileName = dir.file("missing/out.rtf");
    run.tempContentsFileName = dir.file("missing/out.cn1");
    run.contentsFileName = dir.file("missing/out.con");
    // The working directory must exist before the run, and it is checked below before
    // endWorkingDirectory is called.
    ASSERT_TRUE(beginWorkingDirectory());
    EXPECT_FALSE(rtfRun());
    // One message only, although the other two paths are just as impossible: the contents file is
    // the first to fail and the run stops there.
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Cannot create file " + dir.file("missing/out.con") + "."});
    // A failed run leaves none of its intermediate files in the working directory.
    EXPECT_TRUE(std::filesystem::is_empty(run.workDirectory));
    endWorkingDirectory();
}

// Writing and publishing are separate steps. The run succeeds although its target cannot be
// replaced, and the failure appears only at commit, which then must leave the contents file as it
// was too, so that the two outputs never come from different runs.
TEST(RtfRun, OutputThatCannotBeReplacedKeepsThePreviousContents) {
    ScratchDir dir;
    reader.root = macro("toplevel", chunkList(text("x")));
    // A directory under the output's name cannot be replaced by a file, whatever the permissions
    // of the user who runs the test.
    std::filesystem::create_directory(dir.file("out.rtf"));
    dir.write("out.con", "old contents");
    options.inputFileName = "in.tex";
    options.outputFileName = dir.file("out.rtf");
    run.contentsFileName = dir.file("out.con");
    ASSERT_TRUE(beginWorkingDirectory());
    EXPECT_TRUE(rtfRun());
    endWorkingDirectory();
    EXPECT_FALSE(runOutputs.commit());
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Cannot write file " + dir.file("out.rtf") + "."});
    EXPECT_EQ(dir.read("out.con"), "old contents");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("out.rtf")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out.rtf")));
    // Counts the entries of the scratch directory, so a temporary file left beside the outputs
    // would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
        << "nothing but out.con and out.rtf";
}

TEST(RtfContents, UnreadableContentsFileIsReported) {
    ScratchDir dir;
    // A directory by that name exists but cannot be read as a file. This holds for root as well,
    // unlike a file without read permission.
    std::filesystem::create_directory(dir.file("doc.con"));
    run.contentsFileName = dir.file("doc.con");
    rtfMacroEvent("tableofcontents", 0, true);
    EXPECT_EQ(capturedErrors,
              std::vector<std::string>{"Cannot read the contents file " + dir.file("doc.con") + "."});
}

namespace {

// Parses a source text and walks it with the RTF handlers; the function documentation's
// target files are the same capture, so everything lands in one text.
std::string converted(const std::string& source, bool winHelp) {
    // Set before parsing and preparation, so that all steps see the same output mode.
    options.winHelp = winHelp;
    parseSource(source);
    prepareRtfText(reader.root.get());
    OutputCapture out;
    // The capture has made itself the current output, so its file can be taken from there and
    // shared. Without it, function documentation, which goes to the chapters file in linear mode
    // and the subsections file in help mode, would be missing from the text.
    std::FILE* file = currentOutputFiles().first;
    rtfState.files.chaptersFile = rtfState.files.subsectionsFile = file;
    traverseDocument();
    // The level files are pointers to the capture's file and would dangle once it is destroyed on
    // return.
    rtfState.files = RtfFiles{};
    return out.text();
}

} // namespace

// Each source is a small document of its own, compared byte for byte, so the spaces and line feeds
// in the expected text count. The last line end of a source adds nothing. Macros without what they
// need write nothing themselves: an \item outside a list and a \maketitle without a title leave
// just " x", and an unknown font family is skipped.
TEST(RtfEvents, SourceSnippets) {
    // Font sizes are in half-points and indents in twips: \small{s} is 8 points as \fs16, and
    // \parindent{1pt} is \fi20. Numbers start from a fresh run, so a caption outside any chapter
    // is "Figure 0.1". In help mode a heading also writes its footnotes, and a member adds a K
    // keyword.
    struct Case {
        const char* source;
        bool winHelp;
        const char* expected;
    } cases[] = {
        {"{\\bf b}\\underline{u}\\it{i}\\em{e}\\sc{s}\\tt{t}\\rm{r}\n", false,
         "{\\b b}{\\ul u}{\\i i}{\\i e}{\\scaps s}{\\f3 t}r"},
        {"\\small{s}\\HUGE{h}\n", false, "{\\fs16\ns}\n{\\fs56\nh}\n"},
        // No page or topic can begin inside a heading's title.
        {"\\section*{\\newpage T}\n", false, "\\pard{\\b\\fs28  T}\n"},
        {"\\subsection*{\\newpage T}\n", true,
         "\n${\\footnote  T}\n#{\\footnote topic0}\n+{\\footnote c}\n\\pard{\\b\\fs24  T}\n"},
        {"\\normalsize{a}\\tiny{b}\\large{c}\\Large{d}\\LARGE{e}\\huge{f}\\Huge{g}\n", false,
         "{\\fs20\na}\n{\\fs12\nb}\n{\\fs24\nc}\n{\\fs28\nd}\n{\\fs36\ne}\n{\\fs40\nf}\n"
         "{\\fs48\ng}\n"},
        {"\\helpfontsize{12}\\small{s}\\helpfontsize{14}\n", false, "\\fs24\n{\\fs20\ns}\n\\fs24\n"},
        {"\\helpfontfamily{Times}\\helpfontfamily{Symbol}\\helpfontfamily{Swiss}"
         "\\helpfontfamily{Other}\n",
         false, "\\f0\n\\f1\n\\f2\n"},
        {"\\ostrel\\pelorus\\void\\{\\}\\backslash\\rtfsp\\>\n", false,
         "{\\scaps OSTREL}peLORUS{\\b void}\\{\\}\\\\ \\tab "},
        {"a & b\\\\c\n", false, "a&b\\line\nc"},
        {"\\hrule\\hline\\newpage\n", false, "\\brdrb\\brdrs\\par\\pard\n\\brdrt\\brdrs\n\\page\n"},
        {"\\newpage\n", true, ""},
        {"\\parindent{10pt}\\par\n", false, "\\fi200\n\\par\\pard\n\\fi200 \\fi200\n\n"},
        {"\\begin{center}\\parindent{10pt}\\end{center}\n", false, "\\fi0\\qc \\par\\pard\n\\fi200\n"},
        {"\\begin{quote}q\\end{quote}\\begin{quotation}p\\end{quotation}\\fbox{b}\n", false,
         "\\li360\nq\\par\\pard\n\\li360\np\\par\\pard\n\\box\nb\\par\\pard\n"},
        {"\\begin{quote}\\parindent{1pt}\\par\\end{quote}\\begin{quotation}\\par\\end{quotation}\n",
         false,
         "\\li360\n\\par\\pard\n\\li360\n\n\\par\\pard\n\\fi20\n\\li360\n\\par\\pard\n\\fi20 "
         "\\li360\\fi20\n\n\\par\\pard\n\\fi20\n"},
        {"\\begin{flushleft}a\\end{flushleft}\\begin{flushright}b\\end{flushright}\\mbox{m}"
         "\\framebox{f}\\boxit{x}\\begin{verse}\\parindent{1pt}\\end{verse}\n",
         false,
         "\\fi0\\ql a\\par\\pard\n\\fi0\\qr b\\par\\pard\n\\box\nm\\par\\pard\n\\box\nf\\par\\pard\n"
         "\\box\nx\\par\\pard\n\\li360\n\\par\\pard\n\\fi20\n"},
        // The table's end restores the format while still inside the table: no first-line
        // indent there, nor in the body's paragraphs.
        {"\\parindent{1pt}\\begin{tabular}{l}a\\par\\end{tabular}\\par\n", false,
         "\\fi20\n\\brdrt\\brdrs\\tx6000 a\\par\\pard\n\n\n\\par\\pard\n\n"
         "\\par\\pard\n\\fi20 \\fi20\n\n"},
        {"\\caption*{c}\n", false, "\\pard\\qc{\\b Figure 0.1: c}\\par\\pard\n"},
        {"\\begin{tabular}{l}a\\end{tabular}\n", false, "\\brdrt\\brdrs\\tx6000 a\\par\\pard\n"},
        {"\\begin{tabular}{||}a\\end{tabular}\n", false,
         "\\brdrt\\brdrs\\brdrl\\brdrs\\brdrr\\brdrs a\\par\\pard\n"},
        {"\\begin{tabular}{lll}a\\\\b\\end{tabular}\n", false,
         "\\brdrt\\brdrs\\tx3000 \\tx6000 \\tx9000 a\\par\\pard\n\\tx3000\\tx6000\\tx9000\nb"
         "\\par\\pard\n"},
        {"\\item x\\maketitle\\author{A}\\maketitle\n", false, " x"},
        // Kept chunks that hold the macro that writes them are written once.
        {"\\title{T\\maketitle}\\author{A}\\maketitle\n", false,
         "\\pard\\par\\par\\qc{\\fs36\\b T}\\par\\par\\par\\pard\n\\qc{\\fs32 A}\\par\\par\\pard\n"},
        {"\\begin{description}\\item[\\item x] y\\end{description}\n", false,
         "\\fi0\n\n\\tx360\\li360\\fi-360\n{\\b \n\\par\\par\\tx360\\li360\\fi-360\n x}   y"
         "\\par\\pard\n"},
        {"\\bibitem{k}{t}\n", false, "\\li260\\fi-260 kt\\par\\pard\\par\n\n"},
        {"\\helprefn{text}{lab}\\helpref{more}{lab}\n", false, "{\\b text}{\\b more} (?\?)"},
        {"\\helprefn{text}{lab}\n", true, "{\\uldb text}{\\v lab}"},
        // The signature ends by restoring the enclosing list's format.
        {"\\begin{itemize}\\func{void}{Draw}{int x}\\end{itemize}\n", false,
         "\\fi0\n{\\pard\\li260\\fi-260{\\b void} {\\b Draw}(int x)\\li0\\fi0\\tx360\\li360\n}\n"
         "\\par\\pard\n"},
        {"\\centerline{c}\n", false, "\\fi0\\qc c\\par\\pard\n"},
        {"\\param{int}{x}\\cparam{int}{y}\n", false, "{\\b int}{\\i x}{\\b int} {\\i y}"},
        {"\\pfunc{int}{fp}{void}\n", false, "{\\pard\\li260\\fi-260int (*fp)(void)\\li0\\fi0}\n"},
        {"\\clipsfunc{int}{name}{args}\n", false,
         "{\\pard\\li260\\fi-260{\\b int} ({\\b name}args)\\li0\\fi0}\n"},
        {"\\member{int}{count}\n", false, "{\\b int count}\n"},
        {"\\member{int}{count}\n", true, "{\\b int count}\nK{\\footnote count}\n"},
        {"\\addcontentsline{toc}{chapter}{Extra}\n", true, ""},
    };
    for (const auto& c : cases) {
        // Indents, counters and kept titles outlive a conversion. Without the reset the 10pt
        // indent of one row would show up as \fi200 in a later one.
        resetForTest();
        EXPECT_EQ(converted(c.source, c.winHelp), c.expected) << c.source;
    }
}

// A line end that closes a text chunk is the space between its last word and what the
// next chunk writes on the same line; before a block, a blank line or a space it adds none.
TEST(RtfEvents, LineEndBeforeTheNextChunkIsASpace) {
    // All rows are linear mode, source first. In the first, the line end after "two" becomes a
    // line feed and a space before {\b x}, while the one that ends the source is dropped. In the
    // third, "one " already ends in a space, so its line end vanishes. Where a group closes in
    // between, the space is written inside it, as in {\b one\n }two.
    const std::pair<const char*, const char*> cases[] = {
        {"word two\n\\bf{x}\n", "word two\n {\\b x}"},
        {"one\n\\label{k}two\n", "one\n two"},
        {"one \n\\bf{x}\n", "one {\\b x}"},
        {"one\n\n\\bf{x}\n", "one\\par\\pard\n\n{\\b x}"},
        // The line end inside a font group or a plain group is a space before the word
        // after the group, however deep the groups; not at the end of a heading title.
        {"{\\bf one\n}two\n", "{\\b one\n }two"},
        {"{one\n}two\n", "one\n two"},
        {"{\\it {\\bf x\n}}y\n", "{\\i {\\b x\n }}y"},
        {"{\\bf one\n}\n\ntwo\n", "{\\b one}\\par\\pard\n\ntwo"},
        {"\\section*{Head {\\bf x\n}}Body\n", "\\pard{\\b\\fs28 Head {\\b x}}\n\\par\\pard\nBody"},
        // A line end after an inline macro is a space before the word that follows; after a
        // heading, and after a \label that follows one, it is not.
        {"a $x$\nis \\LaTeX\nand {\\bf b}\nc\n", "a x\n is LaTeX\n and {\\b b}\n c"},
        {"\\section*{Head}\\label{h}\nBody\n", "\\pard{\\b\\fs28 Head}\n\\par\\pard\nBody"},
        {"one\\label{k}\nBody\n", "one\n Body"},
        // A line end alone between a group and a word; not after a macro that writes nothing.
        {"{one}\n\\LaTeX\n", "one\n LaTeX"},
        {"\\label{a}\n\\LaTeX\n", "LaTeX"},
        {"one\n\\par two\n", "one\\par\\pard\n\n two"},
        {"one\n\\begin{itemize}\\item x\\end{itemize}\n",
         "one\\fi0\n\n\\tx360\\li360\\fi-360\n{\\b o}\\tab x\\par\\pard\n"},
    };
    for (const auto& [source, expected] : cases) {
        // A pending line end or a heading just written changes how the next text begins, so no row
        // may inherit it from the row before.
        resetForTest();
        EXPECT_EQ(converted(source, false), expected) << source;
    }
}

// A heading is a paragraph of its own: the text before a section and the text after any
// heading no longer run on in the heading's paragraph ("one2. S" and "Stwo" in a word
// processor), and a blank line, a \label and then a blank line, or the subsection's own
// paragraph end add no second one.
TEST(RtfEvents, AHeadingIsAParagraphOfItsOwn) {
    // In the first row the line end after "one" turns into \par, and the two spaces before "two"
    // are dropped because they would open the new paragraph. In the second, the blank line has
    // already written \par\pard, so the heading adds no \par. The help row shows topic numbers
    // counting up from topic0 and \page only before the second topic, as nothing precedes the
    // first.
    struct Case {
        const char* source;
        bool winHelp;
        const char* expected;
    } cases[] = {
        {"one\n\\section*{S}\n  two\n", false, "one\\par\n\\pard{\\b\\fs28 S}\n\\par\\pard\ntwo"},
        {"one\n\n\\section*{S}\n\ntwo\n", false, "one\\par\\pard\n\n\\pard{\\b\\fs28 S}\n\\par\\pard\n\ntwo"},
        {"\\section*{S}\n\\label{s}\n\ntwo\n", false, "\\pard{\\b\\fs28 S}\n\\par\\pard\n\ntwo"},
        {"\\section*{S}\\label{s} {\\bf two}\n", false, "\\pard{\\b\\fs28 S}\n\\par\\pard\n{\\b two}"},
        {"\\section*{A}\none\n\\subsection*{S}\ntwo\n", false,
         "\\pard{\\b\\fs28 A}\n\\par\\pard\none\\par\n\\pard{\\b\\fs24 S}\n\\par\\pard\ntwo"},
        // A topic's page break ends the paragraph before it.
        {"\\subsection*{A}\none\n\\subsection*{S}\ntwo\n", true,
         "\n${\\footnote A}\n#{\\footnote topic0}\n+{\\footnote c}\n\\pard{\\b\\fs24 A}\n\\par\\pard\none"
         "\\page\n\n${\\footnote S}\n#{\\footnote topic1}\n+{\\footnote c}\n\\pard{\\b\\fs24 S}\n\\par\\pard\ntwo"},
    };
    for (const Case& c : cases) {
        // The help row expects its topics to start at topic0, and none of the rows may see text
        // written by the one before.
        resetForTest();
        EXPECT_EQ(converted(c.source, c.winHelp), c.expected) << c.source;
    }
}

TEST(RtfEvents, UnresolvedReferencesAndMissingPicturesAreReported) {
    EXPECT_EQ(converted("\\helpref{the text}{nowhere}\\psboxto{fig.eps}\n", false),
              "{\\b the text} (?\?)(Insert image file fig.eps)\n");
    EXPECT_EQ(capturedInfos, (std::vector<std::string>{"Warning: unresolved reference nowhere.",
                                                       "Warning: could not find a BMP equivalent for fig.eps."}));
    // A help file jumps to the label instead: nothing is looked up, nothing is reported.
    resetForTest();
    EXPECT_EQ(converted("\\helpref{the text}{nowhere}\n", true), "{\\uldb the text}{\\v nowhere}");
    // This relies on the reset having emptied the messages of the first half.
    EXPECT_TRUE(capturedInfos.empty());
}

TEST(RtfEvents, BitmapIsFoundAlongTheSearchPath) {
    ScratchDir dir;
    // With "BM" this is 62 bytes, enough for the 54 of both headers. The zeros make width, height,
    // bits and planes 0, so each number in the expected head is 0.
    dir.write("figs/fig.bmp", "BM" + std::string(60, '\0'));
    // The source asks for fig.ps, but the file found is fig.bmp in this directory: the extension
    // is exchanged before the search.
    reader.inputSearchPath.push_back(dir.file("figs"));
    // The empty size in the first argument is looked up as a file too.
    std::string out = converted("\\image{}{fig.ps}\n", true);
    // The inner find gives the first line feed and the outer one the second, so the comparison
    // covers the placeholder line and the picture's head and leaves out the hex dump.
    EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1)),
              "(Insert image file )\n{\\pict\\wbitmap\\picw0\\pich0\\wbmbitspixel0\\wbmplanes0\\wbmwidthbytes0"
              "\\picwgoal0\\pichgoal0");
}

// The argument in the middle is looked up even when marked optional, the other two only when they
// are not. With the first optional b and c appear, with the second all three, with the third a and
// b. No such files exist, so the placeholders show which arguments were tried and in what order.
TEST(RtfEvents, PicturesLookUpArgumentTwoAndEveryArgumentThatIsNotOptional) {
    struct Case {
        bool optional[3];
        const char* placeholders;
    } cases[] = {
        {{true, false, false}, "(Insert image file b)\n(Insert image file c)\n"},
        {{false, true, false}, "(Insert image file a)\n(Insert image file b)\n(Insert image file c)\n"},
        {{false, false, true}, "(Insert image file a)\n(Insert image file b)\n"},
    };
    for (const auto& c : cases) {
        resetForTest();
        std::vector<ArgContent> args(3);
        const char* names[] = {"a", "b", "c"};
        // Each argument holds its own letter, which then identifies it in the output.
        for (int i = 0; i < 3; ++i) {
            args[i].optional = c.optional[i];
            args[i].content = chunkList(text(names[i]));
        }
        // The tree is built by hand because the optional flags have to be set per argument.
        reader.root = macro("toplevel", chunkList(macroChunk("image", std::move(args))));
        OutputCapture out;
        traverseDocument();
        EXPECT_EQ(out.text(), c.placeholders) << c.optional[0] << c.optional[1] << c.optional[2];
    }
}

// Only the initialisation file defines supertabular, so the tree is built by hand.
TEST(RtfEvents, SupertabularIsATable) {
    // The first argument is the column specification and the second the body, with a macro named
    // by a single backslash as the row end.
    std::vector<ArgContent> args(2);
    args[0].content = chunkList(text("|ll|"));
    args[1].content = chunkList(text("a"), macroChunk("\\", {}), text("b"));
    reader.root = macro("toplevel", chunkList(macroChunk("supertabular", std::move(args))));
    OutputCapture out;
    traverseDocument();
    // "|ll|" has a bar at each side and two columns, so both side borders appear and the stops are
    // 6000 and 12000, as rtfTabStops(2) gives. The row end repeats borders and stops, because its
    // \pard has cleared them for the next row.
    EXPECT_EQ(out.text(), "\\brdrt\\brdrs\\brdrl\\brdrs\\brdrr\\brdrs\\tx6000 \\tx12000 a"
                          "\\brdrl\\brdrs\\brdrr\\brdrs\\par\\pard\n\\tx6000\\tx12000\nb\\par\\pard\n");
    // If the flag stayed set after the table, later paragraphs would lose their first-line indent.
    EXPECT_FALSE(rtfState.run.inTabular);
}

// Linear mode sends the signature to the chapters file, help mode to the subsections file, and the
// text after it follows into the same file. Help mode also adds a K keyword with the function's
// name.
TEST(RtfEvents, FunctionDocumentationGoesToItsLevelFile) {
    for (bool winHelp : {false, true}) {
        resetForTest();
        options.winHelp = winHelp;
        parseSource("\\func{void}{Draw}{int x}after\n");
        MemoryFile chapters, subsections;
        rtfState.files.chaptersFile = chapters.file();
        rtfState.files.subsectionsFile = subsections.file();
        // With no current output at the start, text can reach a file only if the function's
        // handler selects one.
        setOutputFile(nullptr);
        // The preparation pass is not run here, so "after" keeps its line end in the expected
        // text.
        traverseDocument();
        // The memory files go out of scope at the end of each round, so neither the current output
        // nor the level files may keep pointing at them.
        setOutputFile(nullptr);
        rtfState.files = RtfFiles{};
        const std::string function = "{\\pard\\li260\\fi-260{\\b void} {\\b Draw}(int x)\\li0\\fi0}\n";
        EXPECT_EQ(chapters.text(), winHelp ? "" : function + "after\n") << winHelp;
        EXPECT_EQ(subsections.text(), winHelp ? function + "K{\\footnote Draw}\nafter\n" : "")
            << winHelp;
    }
}

// Each level indents by another 360 twips, so the inner list stands at 720. When it ends, the
// outer format is written again and its count goes on at 2, because kind and count are kept per
// open list. The description that follows starts afresh at 360, and its item without a label
// writes no bullet or number.
TEST(RtfEvents, NestedListsKeepTheirOwnKindAndCount) {
    EXPECT_EQ(converted("\\begin{enumerate}\\item a\\begin{itemize}\\item b\\end{itemize}"
                        "\\item c\\end{enumerate}\\begin{description}\\item d\\end{description}\n",
                        false),
              "\\fi0\n\n\\tx360\\li360\\fi-360\n{\\b 1.}\\tab a\\par\\par\n\\fi0\n"
              "\n\\tx720\\li720\\fi-360\n{\\b o}\\tab b"
              "\n\\par\\par\\tx360\\li360\\fi-360\n{\\b 2.}\\tab c\\par\\pard\n"
              "\\fi0\n\n\\tx360\\li360\\fi-360\n d\\par\\pard\n");
    // Each start must have been matched by its end; an entry left over would give its format to
    // the paragraphs that follow.
    EXPECT_TRUE(rtfState.listStack.empty());
    EXPECT_TRUE(rtfState.formatStack.empty());
}

namespace {

} // namespace

TEST(RtfHeadings, ReferencesHeadingInBothModes) {
    // Clears the pointers to the memory files of a block before they are destroyed. It is called
    // by hand as the last step of each block.
    auto detach = [] {
        setOutputFile(nullptr);
        run.contentsListFile = nullptr;
        rtfState.files = RtfFiles{};
    };
    {
        MemoryFile contents, chapters;
        run.contentsListFile = contents.file();
        rtfState.files.chaptersFile = chapters.file();
        // The heading is written by a start and an end event, called here directly without a tree.
        rtfMacroEvent("references", 0, true);
        rtfMacroEvent("references", 0, false);
        EXPECT_EQ(contents.text(), "{\n\\par\n\\pard\\b\\fs28 Contents}\\par\\par\\pard\n\n"
                                   "\n\\par\\pard{\\b References}\\par\\par\\pard");
        EXPECT_EQ(chapters.text(), "\\pard{\\b\\fs28 References}\\par\\pard\\par\\par");
        // An ASSERT, because the next line dereferences the result.
        ASSERT_NE(lookupReference("references"), nullptr);
        // The reference is stored as a chapter here, in linear mode and without Article style.
        EXPECT_EQ(lookupReference("references")->sectionText, "chapter ");
        detach();
    }
    // The second half expects that no reference is stored, so the one made by the first half has
    // to go.
    resetForTest();
    {
        MemoryFile contents, chapters, sections;
        options.winHelp = true;
        // In Article style the heading moves down from the chapters file to the sections file. Its
        // jump goes into the contents, and the chapters file stays empty.
        settings.documentStyle = DocumentStyle::Article;
        // With a heading already written, a new topic has to begin with \page; the first topic of
        // a run has none.
        rtfState.run.headingWritten = true;
        run.contentsListFile = contents.file();
        rtfState.files.chaptersFile = chapters.file();
        rtfState.files.sectionsFile = sections.file();
        rtfMacroEvent("references", 0, true);
        EXPECT_EQ(contents.text(), "\n{\\uldb References}{\\v references}\\par\\pard\n");
        EXPECT_EQ(chapters.text(), "");
        EXPECT_EQ(sections.text(), "\\page\n\n${\\footnote References}\n#{\\footnote references}\n"
                                   "+{\\footnote b}\nK{\\footnote references}\n"
                                   "\\pard{\\keepn\\b\\fs28 References}\\par\\pard\\par\\par");
        // The jump names the topic directly, so help mode stores no reference for it.
        EXPECT_EQ(lookupReference("references"), nullptr);
        detach();
    }
}

namespace {

// One heading macro walked after an earlier heading of the same run, in Report style, with
// each of the writer's files captured on its own.
struct HeadingFiles {
    // The order runs from the contents at level 0 to the subsubsections at level 4. The return
    // statement below fills the fields by position, so both must keep the same order.
    std::string contents, chapters, sections, subsections, subsubsections;
};

HeadingFiles headingAlone(const std::string& name, bool winHelp) {
    MemoryFile contents, chapters, sections, subsections, subsubsections;
    options.winHelp = winHelp;
    // Makes the heading behave as a later one, which in help mode begins with \page.
    rtfState.run.headingWritten = true;
    run.contentsListFile = contents.file();
    // Filled by position: chapters, sections, subsections, subsubsections.
    rtfState.files = {chapters.file(), sections.file(), subsections.file(), subsubsections.file()};
    reader.root = macro("toplevel", chunkList(macro(name, chunkList(text("T")))));
    // The walk starts in the chapters file, so a heading that selects no file of its own is
    // written there, as linear mode does at each level.
    setOutputFile(chapters.file());
    traverseDocument();
    setOutputFile(nullptr);
    // The memory files die on return, so the writer's pointers to them are cleared before that;
    // their texts are read while they still exist.
    run.contentsListFile = nullptr;
    rtfState.files = RtfFiles{};
    return {contents.text(), chapters.text(), sections.text(), subsections.text(),
            subsubsections.text()};
}

} // namespace

// Linear mode writes headings of all levels to the chapters file and lists the numbered ones in
// the contents. Only "chapter" prints its number on a line of its own; a section without a chapter
// is 0.1 and a subsection without a section 0.0.1. Names that are not numbered leave the contents
// empty.
TEST(RtfHeadings, EveryHeadingNameHasItsLevelInLinearMode) {
    struct Case {
        const char* name;
        const char* chapters;
        const char* contents;
    } cases[] = {
        {"chapter", "\\page\n\\pard{\\b\\fs36 Chapter 1\\par\\par\nT}\n",
         "\\par\n\\pard{\\b 1\\tab T}\\par\\par\\pard\n"},
        {"chapter*", "\\page\n\\pard{\\b\\fs36 T}\n", ""},
        {"myheading", "\\page\n\\pard{\\b\\fs36 T}\n", ""},
        {"section", "\\pard{\\b\\fs28 0.1. T}\n", "\n\\pard{\\tab 0.1\\tab T}\\par\\pard\n"},
        {"gloss", "\\pard{\\b\\fs28 0.1. T}\n", "\n\\pard{\\tab 0.1\\tab T}\\par\\pard\n"},
        {"problem", "\\pard{\\b\\fs28 0.1. T}\n", "\n\\pard{\\tab 0.1\\tab T}\\par\\pard\n"},
        {"section*", "\\pard{\\b\\fs28 T}\n", ""},
        {"subsection", "\\par\n\\pard{\\b\\fs24 0.0.1. T}\n",
         "\n\\pard\\tab\\tab 0.0.1\\tab T\\par\\pard\n"},
        {"subsection*", "\\par\n\\pard{\\b\\fs24 T}\n", ""},
        {"membersection", "\\par\n\\pard{\\b\\fs24 T}\n", ""},
        {"functionsection", "\\par\n\\pard{\\b\\fs24 T}\n", ""},
        // Outside Article style a subsubsection is counted but neither numbered nor listed.
        {"subsubsection", "\\par\n\\pard{\\b\\fs24 T}\n", ""},
        {"subsubsection*", "\\par\n\\pard{\\b\\fs24 T}\n", ""},
    };
    for (const auto& c : cases) {
        // Section, gloss and problem each expect 0.1, which holds only when the counters start at
        // zero for each row.
        resetForTest();
        HeadingFiles f = headingAlone(c.name, false);
        EXPECT_EQ(f.chapters, c.chapters) << c.name;
        EXPECT_EQ(f.contents, c.contents) << c.name;
    }
}

TEST(RtfHeadings, EveryHeadingNameHasItsTopicFileInWinHelpMode) {
    const std::string jump = "\n{\\uldb T}{\\v topic0}\\par\\pard\n";
    // The footnote marks are those of the Windows help compiler: $ is the topic's title, # its
    // identifier, + its browse sequence and K a search keyword. The string stops at \fs so that
    // the level can add its size.
    const std::string upper = "\\page\n\n${\\footnote T}\n#{\\footnote topic0}\n+{\\footnote b}\n"
                              "K{\\footnote T}\n\\pard{\\keepn\\b\\fs";
    // Levels 3 and 4 share this form. It has neither keyword nor \keepn, and its browse sequence
    // is c instead of b.
    const std::string lower = "\\page\n\n${\\footnote T}\n#{\\footnote topic0}\n+{\\footnote c}\n"
                              "\\pard{\\b\\fs24 T}\n";
    struct Case {
        const char* name;
        int level;
    } cases[] = {{"chapter", 1},     {"chapter*", 1},       {"myheading", 1},
                 {"section", 2},     {"section*", 2},       {"gloss", 2},
                 {"problem", 2},     {"subsection", 3},     {"subsection*", 3},
                 {"membersection", 3}, {"functionsection", 3}, {"subsubsection", 4},
                 {"subsubsection*", 4}};
    for (const auto& c : cases) {
        resetForTest();
        HeadingFiles f = headingAlone(c.name, true);
        // The array index equals the heading level, with the contents as level 0, which the
        // comparisons below depend on.
        const std::string* files[] = {&f.contents, &f.chapters, &f.sections, &f.subsections,
                                      &f.subsubsections};
        // Completes \fs with 36 at level 1 and 28 at level 2; the deeper levels use the finished
        // text with 24.
        std::string topic = c.level == 1   ? upper + "36 T}\n"
                            : c.level == 2 ? upper + "28 T}\n"
                                           : lower;
        // For a subsection, level 3, the jump is expected in files[2], the sections, and the topic
        // in files[3]. The other three must be empty, so a topic written to a second file would
        // fail as well.
        for (int i = 0; i <= 4; ++i) {
            // The jump goes one level up, the topic into the heading's own file.
            std::string expected = i == c.level - 1 ? jump : i == c.level ? topic : "";
            EXPECT_EQ(*files[i], expected) << c.name << " file " << i;
        }
    }
}
