// Groups, tags and blocks left open across a heading: every help topic, HTML page and XLP
// block must close what it opened, and the text after the heading keeps its formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "support/harness.h"

namespace {

// Font, size, list and typewriter groups open across headings of every level.
const char* const crossingDocument =
    "\\documentstyle{report}\n"
    "\\begin{document}\n"
    "\\chapter{One}\\section{Two}Some {\\small x \\chapter{Three} End.}\n"
    "{\\bf bold \\section{Four} still {\\it it \\subsection{Five} more} text}\n"
    "\\begin{itemize}\\item a {\\tt t \\subsubsection{Six} u} \\item b\\end{itemize}\n"
    "{\\LARGE big \\section{Seven} tail {\\em page \\newpage break}}\n"
    "\\end{document}\n";

bool convert(ConversionMode mode, bool winHelp, const std::string& output) {
    options.conversionMode = mode;
    options.winHelp = winHelp;
    options.inputFileName = "doc.tex";
    options.outputFileName = output;
    return runConversion();
}

// The change of RTF group depth over a text, counted as an RTF reader counts: an escaped
// brace or backslash is a character.
int rtfDepthChange(const std::string& text) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '{')
            ++depth;
        else if (text[i] == '}')
            --depth;
    }
    return depth;
}

// XLP has no escapes: every brace in the file counts.
int xlpDepthChange(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '{') -
                            std::count(text.begin(), text.end(), '}'));
}

// The texts between the topic breaks of a help file.
std::vector<std::string> helpTopics(const std::string& rtf) {
    std::vector<std::string> topics;
    std::size_t from = 0;
    for (std::size_t at = rtf.find("\\page"); at != std::string::npos; at = rtf.find("\\page", from)) {
        topics.push_back(rtf.substr(from, at - from));
        from = at + 5;
    }
    topics.push_back(rtf.substr(from));
    return topics;
}

// The first tag of a page that closes something other than the innermost open tag, or
// that stays open at the end of the page; empty when the page is balanced.
std::string unbalancedTag(const std::string& page) {
    const std::vector<std::string> tracked = {"B", "I", "TT", "H1", "PRE", "UL", "OL", "DL"};
    std::vector<std::string> open;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        const bool closing = at + 1 < page.size() && page[at + 1] == '/';
        std::size_t nameStart = at + (closing ? 2 : 1);
        std::size_t nameEnd = page.find_first_of("> \n", nameStart);
        if (nameEnd == std::string::npos) break;
        std::string name = page.substr(nameStart, nameEnd - nameStart);
        if (std::find(tracked.begin(), tracked.end(), name) == tracked.end()) continue;
        if (!closing) {
            open.push_back(name);
        } else if (open.empty() || open.back() != name) {
            return "</" + name + "> at byte " + std::to_string(at);
        } else {
            open.pop_back();
        }
    }
    return open.empty() ? std::string() : "<" + open.back() + "> left open";
}

} // namespace

TEST(WriterBalance, EveryHelpTopicClosesItsGroups) {
    ScratchDir dir;
    dir.write("doc.tex", crossingDocument);
    ASSERT_TRUE(convert(ConversionMode::Rtf, true, "doc.rtf"));
    const std::string rtf = dir.read("doc.rtf");
    EXPECT_EQ(rtfDepthChange(rtf), 0);
    const auto topics = helpTopics(rtf);
    // The header opens the document group, which the last topic closes.
    ASSERT_GE(topics.size(), 2u);
    EXPECT_EQ(rtfDepthChange(topics.front()), 1) << topics.front();
    EXPECT_EQ(rtfDepthChange(topics.back()), -1) << topics.back();
    for (std::size_t i = 1; i + 1 < topics.size(); ++i)
        EXPECT_EQ(rtfDepthChange(topics[i]), 0) << "topic " << i << ":\n" << topics[i];
    // The size group goes on after the heading of the topic it crossed into.
    EXPECT_NE(rtf.find("\\pard{\\keepn\\b\\fs36 Three}\n{\\fs16\n\\par\\pard\nEnd.}\n"), std::string::npos)
        << rtf;
}

TEST(WriterBalance, EveryHtmlPageClosesItsTags) {
    ScratchDir dir;
    dir.write("doc.tex", crossingDocument);
    ASSERT_TRUE(convert(ConversionMode::Html, false, "doc.html"));
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".html")) continue;
        ++pages;
        EXPECT_EQ(unbalancedTag(dir.read(name)), "") << name << ":\n" << dir.read(name);
    }
    EXPECT_EQ(pages, 8);
    // The list goes on, in a list of its own, on the page of the heading inside it.
    EXPECT_NE(dir.read("doc6.html").find("<H3>Six</H3>\n</A>\n<UL>\n<TT> u</TT> <LI> b</UL>\n"),
              std::string::npos)
        << dir.read("doc6.html");
}

TEST(WriterBalance, EveryXlpBlockClosesInItsLevel) {
    ScratchDir dir;
    dir.write("doc.tex", crossingDocument);
    ASSERT_TRUE(convert(ConversionMode::Xlp, false, "doc.xlp"));
    const std::string xlp = dir.read("doc.xlp");
    // Each heading's text starts with its target block; no block may reach into the text
    // of another heading, which in the file may lie in another level's part.
    std::size_t from = 0;
    int parts = 0;
    for (std::size_t at = xlp.find("\n\\hy-10{"); from < xlp.size(); at = xlp.find("\n\\hy-10{", from)) {
        std::size_t end = at == std::string::npos ? xlp.size() : at;
        const std::string part = xlp.substr(from, end - from);
        EXPECT_EQ(xlpDepthChange(part), 0) << "part " << parts << ":\n" << part;
        ++parts;
        if (at == std::string::npos) break;
        from = at + 1;
    }
    EXPECT_EQ(parts, 8);
}

// A title that runs on over another heading (as a misread macro makes it): the inner
// heading is written as its title's text, inside the outer heading, in every writer.
TEST(WriterBalance, HeadingInsideATitleIsWrittenAsItsText) {
    ScratchDir dir;
    dir.write("doc.tex", "\\chapter{Top}\\section{A {\\bf b \\chapter{B} c} C}Text.\n");
    ASSERT_TRUE(convert(ConversionMode::Rtf, true, "doc.rtf"));
    const std::string rtf = dir.read("doc.rtf");
    EXPECT_NE(rtf.find("\n${\\footnote A {\\b b B c} C}\n#{\\footnote topic1}\n+{\\footnote b}\n"
                       "K{\\footnote A {\\b b B c} C}\n\\pard{\\keepn\\b\\fs28 A {\\b b B c} C}\n"
                       "\\par\\pard\nText."),
              std::string::npos)
        << rtf;
    // Two topics: Top and A.
    EXPECT_EQ(rtf.find("${\\footnote", rtf.find("${\\footnote A") + 1), std::string::npos) << rtf;
    EXPECT_EQ(rtfDepthChange(rtf), 0);

    ASSERT_TRUE(convert(ConversionMode::Html, false, "doc.html"));
    EXPECT_FALSE(dir.exists("doc3.html"));
    EXPECT_NE(dir.read("doc2.html").find("<H2>A <B>b B c</B> C</H2>\n</A>\nText."),
              std::string::npos)
        << dir.read("doc2.html");

    ASSERT_TRUE(convert(ConversionMode::Xlp, false, "doc.xlp"));
    const std::string xlp = dir.read("doc.xlp");
    EXPECT_NE(xlp.find("\n\\hy-10{4}{A \\hy-8{5}{b B c} C}Text."), std::string::npos) << xlp;
    EXPECT_EQ(xlpDepthChange(xlp), 0);
}

// The output moved inside a heading's title (here by \begin{document}, as a title that
// runs on over a code listing does) re-opens only what that move closed: the groups
// around the heading open again after it, not inside its title.
TEST(WriterBalance, OutputMovedInsideATitleKeepsTheTopicBalanced) {
    ScratchDir dir;
    dir.write("doc.tex", "\\chapter{One}{\\it a \\chapter{Two {\\bf b \\begin{document}c\\end{document} d}} e}\n");
    ASSERT_TRUE(convert(ConversionMode::Rtf, true, "doc.rtf"));
    const std::string rtf = dir.read("doc.rtf");
    EXPECT_NE(rtf.find("\n${\\footnote Two {\\b b }{\\b c d}}\n#{\\footnote topic1}\n"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("\\pard{\\keepn\\b\\fs36 Two {\\b b c d}}\n{\\i \\par\\pard\ne}\\page"),
              std::string::npos)
        << rtf;
    EXPECT_EQ(rtfDepthChange(rtf), 0);
}
