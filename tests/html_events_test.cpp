#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/conversion.h"
#include "html/html.h"
#include "html/html_state.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "services/output_set.h"
#include "services/references.h"
#include "support/harness.h"

namespace {

// Walks a fragment placed inside a document environment and returns what it wrote; only
// the environment is walked, so nothing depends on how the input's last line ends.
std::string renderFragment(const std::string& fragment) {
    options.conversionMode = ConversionMode::Html;
    // Pages go to the caller's directory; parsing changes into a directory of its own.
    run.outputBaseName = (std::filesystem::current_path() / "frag").string();
    parseSource("\\begin{document}" + fragment + "\\end{document}\n");
    prepareHtmlText(*reader.root);
    const DocChunk* document = reader.root->children().at(0)->children().at(0);
    EXPECT_EQ(document->name(), "document");
    MemoryFile out;
    setOutputFile(out.file());
    traverseChunk(document, nullptr, false);
    setOutputFile(nullptr);
    for (int level = 1; level <= htmlLevelCount; ++level) {
        HtmlPage& page = htmlPage(level);
        if (page.file) std::fclose(page.file);
        page.file = nullptr;
    }
    EXPECT_TRUE(runOutputs.commit());
    return out.text();
}

std::unique_ptr<DocChunk> macroWithText(const std::string& name, const std::string& value) {
    std::vector<ArgContent> args(1);
    args[0].content.push_back(textChunk(value));
    return macroChunk(name, std::move(args));
}

struct FragmentCase {
    const char* fragment;
    const char* expected;
};

} // namespace

// The characters that markup reads are escaped everywhere, verbatim included.
TEST(HtmlText, ConvertsParagraphsQuotesAndMarkupCharacters) {
    const FragmentCase cases[] = {
        {"a\n\nb", "a<P>\n\nb"},
        {"``word''", "\"word''"},
        {"`x' and `", "'x' and '"},
        {"a\n\r\nb", "a<P>\n\n\nb"},
        {"a\n\n\nb", "a<P>\n\n\nb"},
        {"one\nline <&>\n", "one\nline &lt;&amp;&gt;\n"},
        {"a<b>c \"q\" ``x''&", "a&lt;b&gt;c &quot;q&quot; \"x''&amp;"},
        // Characters beyond ASCII as references; a byte of no UTF-8 sequence is the
        // Windows code page's.
        {"Caf\xC3\xA9 <\xE2\x80\x94> \xF0\x9F\x98\x80 \xA3\x93", "Caf&#233; &lt;&#8212;&gt; &#128512; &#163;&#8220;"},
    };
    for (const auto& c : cases) {
        DocChunk chunk(ChunkKind::Text);
        chunk.setValue(c.fragment);
        convertHtmlText(chunk);
        EXPECT_EQ(chunk.value(), c.expected) << c.fragment;
    }
}

TEST(HtmlText, PreparationSkipsVerbatimAndIgnoredMacros) {
    auto root = std::make_unique<DocChunk>(ChunkKind::Arg);
    setChildren(*root, chunkList(textChunk("``a''\n\n"), macroWithText("verbatim", "``b''\n\n<stdio.h>"),
                                 macroWithText("comment", "``c''"), textChunk("``d''")));
    prepareHtmlText(*root);
    EXPECT_EQ(dumpChunk(*root),
              "{\"\"a''<P>\n\n\"\\verbatim{\"``b''\n\n&lt;stdio.h&gt;\"}\\comment{\"``c''\"}\"\"d''\"}");
}

TEST(HtmlEvents, FragmentsRenderAsTheirTags) {
    const FragmentCase cases[] = {
        {"{\\bf b} {\\it i} {\\tt t} {\\LARGE L}{\\Large l}", "<B>b</B> <I>i</I> <TT>t</TT> <H1>L</H1><H1>l</H1>"},
        {"\\begin{enumerate}\\item A\\begin{itemize}\\item B\\end{itemize}\\end{enumerate}",
         "<OL>\n<LI> A<UL>\n<LI> B</UL>\n</OL>\n"},
        {"\\begin{description}\\item First\\item[Term] Second\\end{description}",
         "<DL>\n<DD> First<DT>Term\n<DD> Second</DL>\n"},
        // A label holding an item is written once.
        {"\\begin{description}\\item[\\item x] y\\end{description}", "<DL>\n<DT><DD> x\n<DD> y</DL>\n"},
        {"\\param{int}{x}, \\cparam{int}{y}", "<B>int</B><I>x</I>, <B>int</B> <I>y</I>"},
        {"\\image{5cm}{logo.gif}|\\psboxto{window.bmp}|",
         "<A HREF=\"logo.gif\">Picture<P>\n|(Insert image file window.bmp)\n|"},
        {"\\bibitem{knuth}{The TeXbook}", "\n<DT>knuth\n<DD>The TeXbook<P>\n"},
        {"a\\&b\\\\c\\hrule\\void\\ostrel\\pelorus\\rtfsp\\par x",
         "a&amp;b\nc<P>------------------------------------------------------------------<P>\n"
         "<B>void</B>OSTRELpeLORUS<P>\n x"},
        {"\\begin{verbatim}x\\end{verbatim}", "<PRE>\nx</PRE>\n"},
        {"\\begin{center}c\\end{center}{\\small s}{\\sc k}\\centerline{l}", "cskl"},
        {"\\subsubsection*{Aside}", "Aside"},
        {"\\title{T}\\author{A}\\date{D}\\maketitle",
         "<H1>T</H1><P>\n\n<H3>A</H3><P>\n\n<H3>D</H3><P>\n\n"},
        {"\\title{T}\\date{D}\\maketitle", ""},
        // A table's cells and rows, without its column specification; "&" and a line
        // break outside one are what they are in text.
        {"\\begin{tabular}{|l|r|}a & b\\\\ \\hline c & \\begin{tabular}{c}d\\end{tabular}\\end{tabular}x&y\\\\z",
         "\n<TABLE BORDER=1>\n<TR><TD>a</TD><TD>b</TD></TR>\n<TR><TD>  c</TD><TD>"
         "\n<TABLE BORDER=1>\n<TR><TD>d</TD></TR>\n</TABLE>\n</TD></TR>\n</TABLE>\nxy\nz"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        resetForTest();
        EXPECT_EQ(renderFragment(c.fragment), c.expected) << c.fragment;
    }
}

TEST(HtmlEvents, CrossLinksUseRegisteredPageExplicitFileOrNothing) {
    ScratchDir dir;
    addReference("parsing", std::string("doc5.html"), std::string("section"), 0, 0, 0, 0);
    addReference("cited", std::string("??"), std::nullopt, 0, 0, 0, 0);
    EXPECT_EQ(renderFragment("\\helpref{the {\\bf parser}}{parsing}|"
                             "\\helpref[other.html]{text}{parsing}|"
                             "\\helprefn{x}{missing}|\\helpref{c}{cited}"),
              "<A HREF=\"doc5.html#parsing\">the <B>parser</B></A>|"
              "<A HREF=\"other.html#parsing\">text</A>||<A HREF=\"cited\">c</A>");
    EXPECT_TRUE(capturedInfos.empty());
}

TEST(HtmlEvents, FunctionDocumentationGoesToTheMemberPage) {
    ScratchDir dir;
    // Before any subsection page the function stays where it is: nothing is lost.
    EXPECT_EQ(renderFragment("kept \\func{void}{Here}{} "
                             "\\membersection{M}\\func{void}{Draw}{int x} "
                             "\\pfunc{int}{cb}{void} \\clipsfunc{a}{b}{c} \\member{int}{n}"),
              "kept <B>void</B> <B>Here</B>() ");
    EXPECT_EQ(dir.read("frag1.html"),
              "<title>M</title>\n<A NAME=\"topic0\">\n<H2>M</H2>\n</A>\n"
              "<B>void</B> <B>Draw</B>(int x) int (*cb)(void) <B>a</B> ( bc) int n");
}

TEST(HtmlEvents, ListEndWithoutListWritesNothing) {
    MemoryFile out;
    setOutputFile(out.file());
    htmlMacroEvent("itemize", 1, false);
    htmlMacroEvent("item", 0, false);
    htmlMacroEvent("enumerate", 1, true);
    htmlMacroEvent("description", 1, false);
    setOutputFile(nullptr);
    // The close follows the open list's kind, not the closing macro's name.
    EXPECT_EQ(out.text(), "<OL>\n</OL>\n");
    EXPECT_TRUE(htmlState.listStack.empty());
}

TEST(HtmlEvents, TableOfContentsCopiesPreviousListOrAsksForAnotherRun) {
    ScratchDir dir;
    run.contentsFileName = dir.file("doc.con");
    MemoryFile contentsPage;
    htmlState.run.contentsPageFile = contentsPage.file();
    MemoryFile page;
    setOutputFile(page.file());

    htmlMacroEvent("tableofcontents", 0, true);
    EXPECT_EQ(page.text(), "RUN QUILLON AGAIN FOR CONTENTS PAGE\n");
    EXPECT_EQ(capturedInfos, std::vector<std::string>{"Run Quillon again to include contents page."});

    dir.write("doc.con", "<UL>\r\n<LI>x\n</UL>\n");
    htmlMacroEvent("tableofcontents", 0, true);
    setOutputFile(nullptr);
    htmlState.run.contentsPageFile = nullptr;
    EXPECT_EQ(contentsPage.text(), "<UL>\r\n<LI>x\n</UL>\n");
    EXPECT_EQ(page.text(), "RUN QUILLON AGAIN FOR CONTENTS PAGE\n");
}

// The bibliography saves the output, sends the references heading elsewhere and restores
// the output afterwards; when the References page replaces the very page that was saved,
// the restored output must reach the References page instead of a closed file.
TEST(HtmlEvents, OutputSavedAcrossReferencesPageReachesIt) {
    ScratchDir dir;
    run.outputBaseName = dir.file("doc");
    settings.documentStyle = DocumentStyle::Article;
    openHtmlPage(2);
    setOutputFile(htmlPage(2).file);
    outputText("section text\n", false);
    {
        OutputRedirect saved;
        setOutputFile(nullptr);
        htmlMacroEvent("references", 0, true);
        htmlMacroEvent("references", 0, false);
        htmlArgumentEvent("bibitem", 1, true);
        outputText("[1]", false);
    }
    htmlMacroEvent("bibliography", 1, false);
    setOutputFile(nullptr);
    std::fclose(htmlPage(2).file);
    htmlPage(2).file = nullptr;
    EXPECT_TRUE(runOutputs.commit());

    EXPECT_EQ(dir.read("doc1.html"), "section text\n");
    EXPECT_EQ(dir.read("doc2.html"),
              "<title>References</title>\n<A NAME=\"references\">\n<H2>References</H2>\n</A>\n"
              "<DL>\n\n<DT>[1]</DL>\n");
    EXPECT_EQ(lookupReference("references"), nullptr);
}

// The References page takes the level of the top-level headings: it replaces the
// chapter page in the Report style and the section page in the Article style, and gets
// its entry in the contents list either way.
TEST(HtmlEvents, ReferencesPageTakesTheTopLevel) {
    struct StyleCase {
        DocumentStyle style;
        int level;
    };
    for (const StyleCase c : {StyleCase{DocumentStyle::Report, 1}, StyleCase{DocumentStyle::Article, 2}}) {
        SCOPED_TRACE(c.level);
        resetForTest();
        ScratchDir dir;
        run.outputBaseName = dir.file("doc");
        settings.documentStyle = c.style;
        MemoryFile list;
        run.contentsListFile = list.file();
        openHtmlPage(c.level);
        htmlMacroEvent("references", 0, true);
        htmlMacroEvent("references", 0, false);
        setOutputFile(nullptr);
        run.contentsListFile = nullptr;
        for (int level = 1; level <= htmlLevelCount; ++level) {
            HtmlPage& page = htmlPage(level);
            EXPECT_EQ(page.file != nullptr, level == c.level) << level;
            if (page.file) std::fclose(page.file);
            page.file = nullptr;
        }
        EXPECT_TRUE(runOutputs.commit());
        EXPECT_EQ(htmlPage(c.level).name, std::optional<std::string>("doc2.html"));
        EXPECT_EQ(list.text(), "\n<LI><A HREF=\"doc2.html#references\">\nReferences\n</A>\n");
        EXPECT_EQ(dir.read("doc1.html"), "");
        EXPECT_EQ(dir.read("doc2.html"),
                  "<title>References</title>\n<A NAME=\"references\">\n<H2>References</H2>\n</A>\n"
                  "<DL>\n");
    }
}

TEST(HtmlEvents, HeadingWithoutCapturedTitleShowsNoEarlierTitle) {
    ScratchDir dir;
    renderFragment("\\section{First}");
    htmlMacroEvent("problem", 1, true);
    htmlMacroEvent("problem", 1, false);
    std::fclose(htmlPage(2).file);
    htmlPage(2).file = nullptr;
    EXPECT_TRUE(runOutputs.commit());
    EXPECT_EQ(dir.read("frag2.html"), "<title></title>\n<A NAME=\"topic1\">\n<H2></H2>\n</A>\n");
}
