/*
 * Runs whole LaTeX-to-HTML conversions and checks the files they leave behind: pages against
 * golden fixtures, links against their anchors, page numbering, and runs that must fail. A test
 * makes a ScratchDir, puts a source in it, sets the global options and calls runConversion, then
 * reads back the pages, lists and captured messages. Relative names such as doc.tex lead into the
 * scratch directory, so it has to exist before a source is written or a run starts. Tests that
 * need a filled contents page or resolved references convert twice, since the second run uses what
 * the first one recorded.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "app/conversion.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

// The data directory has to be an absolute path, because callers ask for fixtures while relative
// names already lead into the scratch directory.
std::string fixturePath(const std::string& name) {
    return std::string(QUILLON_TEST_DATA) + "/html/" + name;
}

// Copies a fixture's sources into the scratch directory and converts it twice.
void convertFixtureTwice(const ScratchDir& dir, const std::string& name,
                         const std::string& output = "doc.html") {
    // The iterator does not descend, and the regular-file test skips the expected folder, so
    // golden files are not mixed with the output.
    for (const auto& entry : fs::directory_iterator(fixturePath(name)))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dir.file(entry.path().filename()));
    options.conversionMode = ConversionMode::Html;
    options.inputFileName = "doc.tex";
    options.outputFileName = output;
    // The first run leaves the contents list and references that the second one reads. A failed
    // assertion returns from this helper alone, not from the calling test.
    ASSERT_TRUE(runConversion());
    ASSERT_TRUE(runConversion());
}

// Points at the first differing line, with a little context.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected), a(actual);
    std::string el, al;
    for (int line = 1;; ++line) {
        bool moreE = static_cast<bool>(std::getline(e, el));
        bool moreA = static_cast<bool>(std::getline(a, al));
        // getline drops the line end, so texts that differ merely in a last newline, such as "a"
        // and "a\n", get here after one equal line.
        if (!moreE && !moreA) return "same lines, different line ends";
        if (el != al || moreE != moreA)
            return "line " + std::to_string(line) + ": expected \"" + (moreE ? el : "<end>") +
                   "\" got \"" + (moreA ? al : "<end>") + "\"";
    }
}

// Compares in both directions: the golden files must exist with the same content, then the output
// is searched for pages that no golden file accounts for.
void expectSameAsExpected(const ScratchDir& dir, const std::string& name) {
    std::set<std::string> expectedNames;
    for (const auto& entry : fs::directory_iterator(fixturePath(name) + "/expected")) {
        std::string file = entry.path().filename().string();
        expectedNames.insert(file);
        std::string expected = readFile(entry.path().string());
        ASSERT_TRUE(dir.exists(file)) << file;
        std::string actual = dir.read(file);
        EXPECT_EQ(actual, expected) << file << ": " << firstDifference(expected, actual);
    }
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string file = entry.path().filename().string();
        // Copied sources and side files such as doc.con lie in the same directory, so they are not
        // reported as unexpected.
        if (entry.path().extension() == ".html" || file == "doc.cn1") {
            EXPECT_TRUE(expectedNames.count(file)) << "unexpected file " << file;
        }
    }
}

// Converts once; a test that needs the filled contents page calls it twice. The result is a word,
// which a failed EXPECT_EQ prints.
std::string runConversionOf(const std::string& source) {
    writeFile("doc.tex", source);
    options.conversionMode = ConversionMode::Html;
    options.inputFileName = "doc.tex";
    options.outputFileName = "doc.html";
    return runConversion() ? "ok" : "failed";
}

} // namespace

TEST(HtmlGolden, ReportDocumentAfterTwoRuns) {
    ScratchDir dir;
    convertFixtureTwice(dir, "report");
    expectSameAsExpected(dir, "report");
    // The streamed message is evaluated only if the check fails, and then the list has an entry
    // for front() to return.
    EXPECT_TRUE(capturedErrors.empty()) << capturedErrors.front();
}

// Tags open across headings close on the page they leave and open again on the new one;
// a section before any chapter is linked from the contents; without \tableofcontents the
// contents page ends with the list; \verb is escaped and "#" kept.
TEST(HtmlGolden, TagsAcrossHeadingsAfterTwoRuns) {
    ScratchDir dir;
    convertFixtureTwice(dir, "crossing");
    expectSameAsExpected(dir, "crossing");
    EXPECT_TRUE(capturedErrors.empty()) << capturedErrors.front();
}

TEST(HtmlGolden, ArticleDocumentAfterTwoRuns) {
    ScratchDir dir;
    convertFixtureTwice(dir, "article");
    expectSameAsExpected(dir, "article");
    EXPECT_TRUE(capturedErrors.empty()) << capturedErrors.front();
}

namespace {

// A link's file part with its percent escapes decoded.
std::string decodedLinkFile(const std::string& file) {
    std::string decoded;
    for (std::size_t i = 0; i < file.size(); ++i) {
        // An escape needs two characters after the percent sign; without them the sign is copied
        // as it stands. In "a%23b" the sign at index 1 is followed by 23, hex for 35, which is
        // '#'; i moves to 3 and the loop steps on to 'b'. stoi throws if it finds no hex digit
        // there.
        if (file[i] == '%' && i + 2 < file.size()) {
            decoded += static_cast<char>(std::stoi(file.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += file[i];
        }
    }
    return decoded;
}

void expectEveryLinkResolves(const ScratchDir& dir) {
    int links = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() != ".html") continue;
        std::string page = readFile(entry.path().string());
        for (std::size_t at = page.find("HREF=\""); at != std::string::npos;
             at = page.find("HREF=\"", at + 1)) {
            // 6 is the length of HREF=" with its quote. The target runs to the next quote, which
            // works because a quote inside a name is written as %22.
            std::size_t start = at + 6;
            std::string target = page.substr(start, page.find('"', start) - start);
            // Links with a scheme lead out of the document and are neither checked nor counted.
            if (target.find("://") != std::string::npos) continue;
            std::size_t hash = target.find('#');
            std::string file = decodedLinkFile(target.substr(0, hash));
            SCOPED_TRACE(entry.path().filename().string() + " -> " + target);
            // An empty file part, as in "#intro", means the same page, so the text already read is
            // searched for the anchor.
            ASSERT_TRUE(file.empty() || dir.exists(file));
            std::string targetPage = file.empty() ? page : dir.read(file);
            if (hash != std::string::npos) {
                // Links are percent-encoded while anchors hold the plain name, so the fragment is
                // decoded before the search.
                EXPECT_NE(targetPage.find("<A NAME=\"" + decodedLinkFile(target.substr(hash + 1)) + "\">"),
                          std::string::npos);
            }
            ++links;
        }
    }
    // Without this check, output that has no local links at all would pass.
    EXPECT_GT(links, 0);
}

} // namespace

TEST(HtmlLinks, EveryLocalLinkFindsItsPageAndAnchor) {
    ScratchDir dir;
    convertFixtureTwice(dir, "report");
    expectEveryLinkResolves(dir);
}

TEST(HtmlLinks, OutputNameWithLinkCharactersIsEscaped) {
    ScratchDir dir;
    // In a link '#' and '?' would end the file name, '%' would start an escape and '"' would end
    // the attribute, so they are encoded there, while the files on disk carry the name as given.
    const std::string base = "a#b%c?d\"e<f&g";
    convertFixtureTwice(dir, "report", base + ".html");
    expectEveryLinkResolves(dir);
    EXPECT_NE(dir.read(base + "_contents.html").find("HREF=\"a%23b%25c%3Fd%22e%3Cf%26g1.html#"),
              std::string::npos);

    // Without a title the contents page is named after the output.
    ScratchDir plain;
    // The HTML mode set by convertFixtureTwice is still in force. One run is enough, because a
    // text without headings has no contents list to wait for.
    plain.write("doc.tex", "Text.\n");
    options.inputFileName = "doc.tex";
    options.outputFileName = base + ".html";
    ASSERT_TRUE(runConversion());
    // The title is page text, not a link, so the quote, '<' and '&' become entities while '#', '%'
    // and '?' stay.
    EXPECT_EQ(plain.read(base + "_contents.html"),
              "Text.\n<TITLE>a#b%c?d&quot;e&lt;f&amp;g</TITLE>\n\n");
}

// A label keeps its blanks ("\label{sec:a }"): the link escapes them, as a browser strips
// a blank at the end of a link.
TEST(HtmlLinks, LabelWithBlanksIsEscapedInItsLinks) {
    ScratchDir dir;
    dir.write("doc.tex", "\\section{A}\n\\label{sec:a b }\nSee \\helpref{here}{sec:a b }.\n");
    options.conversionMode = ConversionMode::Html;
    options.inputFileName = "doc.tex";
    options.outputFileName = "doc.html";
    ASSERT_TRUE(runConversion());
    ASSERT_TRUE(runConversion());
    expectEveryLinkResolves(dir);
    // Both blanks of "sec:a b " become %20 in the link, while the anchor checked next keeps them.
    EXPECT_NE(dir.read("doc_contents.html").find("HREF=\"doc1.html#sec:a%20b%20\""), std::string::npos)
        << dir.read("doc_contents.html");
    EXPECT_NE(dir.read("doc1.html").find("<A NAME=\"sec:a b \">"), std::string::npos) << dir.read("doc1.html");
}

TEST(HtmlBrowser, ContentsAndHeadingPagesRender) {
    std::string chromium;
    // Walks the PATH entries until an executable is found or the list runs out. An unset PATH
    // counts as empty, so the test is skipped.
    for (std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : ""); chromium.empty();) {
        std::string directory;
        if (!std::getline(path, directory, ':')) break;
        std::string candidate = directory + "/chromium";
        if (access(candidate.c_str(), X_OK) == 0) chromium = candidate;
    }
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

    ScratchDir dir;
    convertFixtureTwice(dir, "report");
    auto dumpDom = [&](const std::string& page) {
        std::string profile = dir.file("profile-" + page);
        fs::create_directory(profile);
        // timeout ends a browser that still runs after 120 seconds. Chromium refuses to start as
        // root with its sandbox on, so that switch is added for root alone. Messages on standard
        // error are dropped.
        std::string command = "timeout 120 " + chromium +
                              " --headless --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update"
                              " --disable-sync --user-data-dir=" + profile +
                              (geteuid() == 0 ? " --no-sandbox" : "") + " --dump-dom file://" +
                              dir.file(page) + " 2>/dev/null";
        std::string dom;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return dom;
        std::array<char, 4096> block;
        std::size_t n;
        while ((n = std::fread(block.data(), 1, block.size(), pipe)) > 0) dom.append(block.data(), n);
        pclose(pipe);
        return dom;
    };
    std::string contents = dumpDom("doc_contents.html");
    // The browser prints tag and attribute names in lower case, so h1 is expected although the
    // file itself has H1.
    EXPECT_NE(contents.find("<title>User Guide</title>"), std::string::npos) << contents;
    EXPECT_NE(contents.find("<h1>Contents</h1>"), std::string::npos) << contents;
    EXPECT_NE(contents.find("<a href=\"doc1.html#intro\">\nIntro\n</a>"), std::string::npos)
        << contents;
    std::string chapter = dumpDom("doc1.html");
    EXPECT_NE(chapter.find("<h2>Intro</h2>"), std::string::npos) << chapter;
    EXPECT_NE(chapter.find("<title>Intro</title>"), std::string::npos) << chapter;
}

TEST(HtmlRun, DocumentWithoutHeadingsGivesOnlyTheContentsPage) {
    ScratchDir dir;
    EXPECT_EQ(runConversionOf("Just text.\n\\bf{x}\n"), "ok");
    std::string contents = dir.read("doc_contents.html");
    // 19 is the length of the expected start: 11 characters for the first line with its newline
    // and 8 for the bold x.
    EXPECT_EQ(contents.substr(0, 19), "Just text.\n<B>x</B>");
    EXPECT_TRUE(contents.ends_with("</B>\n<TITLE>doc</TITLE>\n\n")) << contents;
    EXPECT_EQ(dir.read("doc.con"), "<P><P><H1>Contents</H1><P><P>\n<UL>\n</UL>\n\n");
    // The output name serves as the base for the page names; no file is written under the name
    // itself.
    EXPECT_FALSE(dir.exists("doc.html"));
    EXPECT_FALSE(dir.exists("doc.cn1"));
    EXPECT_FALSE(dir.exists("doc1.html"));
    EXPECT_NE(std::find(capturedInfos.begin(), capturedInfos.end(), "Converting..."),
              capturedInfos.end());
}

TEST(HtmlRun, ExistingOutputFileIsLeftAlone) {
    ScratchDir dir;
    dir.write("doc.html", "mine");
    EXPECT_EQ(runConversionOf("\\chapter{A}\n"), "ok");
    EXPECT_EQ(dir.read("doc.html"), "mine");
    EXPECT_TRUE(dir.exists("doc1.html"));
}

TEST(HtmlRun, PagesNumberOverAllLevelsAndLinkOneLevelUp) {
    ScratchDir dir;
    EXPECT_EQ(runConversionOf("\\chapter{A}\n\\section{A1}\n\\section{A2}\n"
                              "\\chapter{B}\n\\section{B1}\n\\subsection{B1a}\n"),
              "ok");
    const char* titles[] = {"A", "A1", "A2", "B", "B1", "B1a"};
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // page begins with this title.
    for (int page = 1; page <= 6; ++page)
        EXPECT_EQ(dir.read("doc" + std::to_string(page) + ".html").rfind(
                      "<title>" + std::string(titles[page - 1]) + "</title>\n", 0),
                  0u)
            << page;
    // Headings without a label get topic names counted from 0, so page 2 has topic1. Links stand
    // in the page one level up: A leads to A1 and A2, B1 to B1a.
    std::string chapterA = dir.read("doc1.html");
    EXPECT_NE(chapterA.find("\n<A HREF=\"doc2.html#topic1\">\n<B>A1</B>\n</A><P>\n"), std::string::npos);
    EXPECT_NE(chapterA.find("\n<A HREF=\"doc3.html#topic2\">\n<B>A2</B>\n</A><P>\n"), std::string::npos);
    EXPECT_NE(dir.read("doc5.html").find("\n<A HREF=\"doc6.html#topic5\">\n<B>B1a</B>\n</A><P>\n"),
              std::string::npos);
    std::string list = dir.read("doc.con");
    // The list ends right after B, so B1 is not in it; the next check shows the same for A1.
    EXPECT_NE(list.find("<LI><A HREF=\"doc4.html#topic3\">\nB\n</A>\n</UL>"), std::string::npos);
    EXPECT_EQ(list.find("A1"), std::string::npos);
}

TEST(HtmlRun, HeadingWithoutParentPageStillGetsItsPage) {
    ScratchDir dir;
    // The section has no chapter above it and the subsubsection skips a level, yet both must get a
    // page.
    EXPECT_EQ(runConversionOf("\\section{Orphan}\ntext\n\\subsubsection{Deep}\n"), "ok");
    EXPECT_EQ(dir.read("doc1.html").rfind(
                  "<title>Orphan</title>\n<A NAME=\"topic0\">\n<H2>Orphan</H2>\n</A>\n\ntext\n", 0),
              0u);
    EXPECT_EQ(dir.read("doc2.html").rfind(
                  "<title>Deep</title>\n<A NAME=\"topic1\">\n<H3>Deep</H3>\n</A>\n", 0),
              0u);
    // With no page above it, the section is linked from the contents list.
    EXPECT_EQ(dir.read("doc.con"), "<P><P><H1>Contents</H1><P><P>\n<UL>\n"
                                   "\n<LI><A HREF=\"doc1.html#topic0\">\nOrphan\n</A>\n</UL>\n\n");
    EXPECT_EQ(dir.read("doc.ref"), "topic0 doc1.html section \ntopic1 doc2.html subsubsection \n");
}

// Pages lie beside the output file, but links, references and the default title use
// the names without the directory, so the pages still find each other when moved.
TEST(HtmlRun, OutputInAnotherDirectoryKeepsNamesWithoutIt) {
    ScratchDir dir;
    // The folder is made first because a run does not create it, as
    // UnopenableContentsPageFailsTheRun shows.
    fs::create_directory(dir.file("out"));
    writeFile("doc.tex", "\\chapter{A}\\label{a}\nsee \\helpref{here}{a}\n");
    options.conversionMode = ConversionMode::Html;
    options.inputFileName = "doc.tex";
    options.outputFileName = "out/doc.html";
    ASSERT_TRUE(runConversion());
    ASSERT_TRUE(runConversion());
    EXPECT_FALSE(dir.exists("doc1.html"));
    EXPECT_EQ(dir.read("out/doc1.html"),
              "<title>A</title>\n<A NAME=\"a\">\n<H2>A</H2>\n</A>\n\n"
              "see <A HREF=\"doc1.html#a\">here</A>\n");
    EXPECT_EQ(dir.read("out/doc.con"),
              "<P><P><H1>Contents</H1><P><P>\n<UL>\n\n<LI><A HREF=\"doc1.html#a\">\nA\n</A>\n</UL>\n\n");
    EXPECT_EQ(dir.read("out/doc.ref"), "a doc1.html chapter \n");
    // Without \tableofcontents the contents page still leads to every page.
    EXPECT_EQ(dir.read("out/doc_contents.html"),
              "<TITLE>doc</TITLE>\n\n<P><P><H1>Contents</H1><P><P>\n<UL>\n\n"
              "<LI><A HREF=\"doc1.html#a\">\nA\n</A>\n</UL>\n\n");
}

// A report whose headings start below the chapter level, as articles read without their
// style do: without \tableofcontents, every page is still reached from the contents page.
TEST(HtmlRun, PagesWithoutAPageAboveAreLinkedFromTheContents) {
    ScratchDir dir;
    // B lies below A and D below C, so pages 2 and 4 are linked from pages 1 and 3, and the
    // contents list holds A and C alone.
    const std::string source = "\\section{A}\n\\subsection{B}\n\\chapter{C}\n\\section{D}\n";
    // The first run writes doc.con; the second puts that list into the contents page.
    ASSERT_EQ(runConversionOf(source), "ok");
    ASSERT_EQ(runConversionOf(source), "ok");
    const std::string list = "<P><P><H1>Contents</H1><P><P>\n<UL>\n"
                             "\n<LI><A HREF=\"doc1.html#topic0\">\nA\n</A>\n"
                             "\n<LI><A HREF=\"doc3.html#topic2\">\nC\n</A>\n</UL>\n\n";
    EXPECT_EQ(dir.read("doc.con"), list);
    EXPECT_TRUE(dir.read("doc_contents.html").ends_with("<TITLE>doc</TITLE>\n\n" + list));
    EXPECT_NE(dir.read("doc1.html").find("<A HREF=\"doc2.html#topic1\">\n<B>B</B>"),
              std::string::npos);
    EXPECT_NE(dir.read("doc3.html").find("<A HREF=\"doc4.html#topic3\">\n<B>D</B>"),
              std::string::npos);
}

TEST(HtmlRun, TitleMarkupIsRenderedInTitleAndHeading) {
    ScratchDir dir;
    // This is a single run, so the contents page ends with the request for another run in place of
    // the list.
    EXPECT_EQ(runConversionOf("\\title{User {\\it Guide}}\n\\chapter{The {\\bf Start}}\n"), "ok");
    EXPECT_EQ(dir.read("doc1.html").rfind("<title>The <B>Start</B></title>\n<A NAME=\"topic0\">\n"
                                          "<H2>The <B>Start</B></H2>\n</A>\n",
                                          0),
              0u);
    EXPECT_NE(dir.read("doc.con").find("\nThe <B>Start</B>\n</A>\n"), std::string::npos);
    std::string contents = dir.read("doc_contents.html");
    EXPECT_TRUE(contents.ends_with("\n<TITLE>User <I>Guide</I></TITLE>\n"
                                   "RUN QUILLON AGAIN FOR CONTENTS PAGE\n"))
        << contents;
}

TEST(HtmlRun, UnopenableContentsPageFailsTheRun) {
    ScratchDir dir;
    writeFile("doc.tex", "\\chapter{A}\n");
    options.conversionMode = ConversionMode::Html;
    options.inputFileName = "doc.tex";
    // The folder does not exist; the run must fail without making it, and the error gives the
    // output name as set here.
    options.outputFileName = "missing/doc.html";
    EXPECT_FALSE(runConversion());
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Cannot open output file! (missing/doc.html)"});
    EXPECT_FALSE(dir.exists("missing"));
}

TEST(HtmlRun, FolderInPlaceOfPageFailsTheRunAndWritesNothing) {
    ScratchDir dir;
    // A folder cannot be opened for writing as a file, so page 2 of 3 is blocked, even for root.
    fs::create_directory(dir.file("doc2.html"));
    EXPECT_EQ(runConversionOf("\\chapter{A}\na\n\\chapter{B}\nb\n\\chapter{C}\nc\n"), "failed");
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Cannot write file doc2.html."});
    // Page 1 comes before the blocked one and must still be absent: a run that cannot write one
    // page leaves none of them, nor the list and reference files.
    EXPECT_FALSE(dir.exists("doc1.html"));
    EXPECT_FALSE(dir.exists("doc3.html"));
    EXPECT_FALSE(dir.exists("doc.con"));
    EXPECT_FALSE(dir.exists("doc.ref"));
}
