// Small documents in which real manuals lost their text on the way through the reader,
// converted whole.
#include <gtest/gtest.h>

#include <string>

#include "app/conversion.h"
#include "support/harness.h"

namespace {

std::string linearRtf(const ScratchDir& dir, const std::string& source) {
    dir.write("input.tex", source);
    options.conversionMode = ConversionMode::Rtf;
    options.winHelp = false;
    options.inputFileName = "input.tex";
    options.outputFileName = "out.rtf";
    EXPECT_TRUE(runConversion());
    return dir.read("out.rtf");
}

} // namespace

// Arguments opened by no brace once took the rest of the document with them, and the
// handlers that drop their argument (title, vspace) dropped it all.
TEST(ReaderDocuments, ArgumentsWithoutBracesKeepTheRestOfTheDocument) {
    ScratchDir dir;
    const std::string rtf = linearRtf(dir, "\\documentstyle{article}\n"
                                           "\\begin{document}\n"
                                           "\\title{Notes\\footnotemark}\n"
                                           "\\author{Ann}\n"
                                           "\\maketitle\n"
                                           "First \\vspace{2\\baselineskip} second.\n"
                                           "\\begin{center}\n"
                                           "Centred\\bf\n"
                                           "\\end{center}\n"
                                           "Last {\\em words \\bf here}.\n"
                                           "\\end{document}\n");
    EXPECT_EQ(rtf, rtfHeaderText + "\\f2\\fs20\n\\fs20\n"
                               "\\pard\\par\\par\\qc{\\fs36\\b Notes (mark)}\\par\\par\\par\\pard\n"
                               "\\qc{\\fs32 Ann}\\par\\par\\pard\n"
                               "First  second.\\fi0\\qc Centred{\\b }\\par\\pard\n"
                               "Last {\\i words {\\b here}}.}\n");
    EXPECT_EQ(capturedErrors, std::vector<std::string>{});
}

// "\cite" inside "\verb" once read as a macro whose argument took the rest of the text.
TEST(ReaderDocuments, VerbKeepsItsTextLiteral) {
    ScratchDir dir;
    const std::string rtf = linearRtf(dir, "Use \\verb|\\cite{key}| to cite \\verb*|a b|.\nMore text.\n");
    EXPECT_EQ(rtf, rtfHeaderText + "\\f2\\fs20\nUse {\\f3 \\\\cite\\{key\\}} to cite {\\f3 a b}.\n More text.}\n");
    EXPECT_EQ(capturedErrors, std::vector<std::string>{});
}

// Text past the nesting bound once reached the writers with its braces as they stood, and
// the RTF was left with groups open.
TEST(ReaderDocuments, TextPastTheNestingBoundKeepsTheRtfBalanced) {
    ScratchDir dir;
    std::string deep;
    for (int i = 0; i < 1200; ++i) deep += "\\bf{";
    deep += "a {b {c\\}";
    const std::string rtf = linearRtf(dir, deep + "\nafter\n");
    int open = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\')
            ++i;
        else if (rtf[i] == '{')
            ++open;
        else if (rtf[i] == '}' && --open < 0)
            break;
    }
    EXPECT_EQ(open, 0);
    EXPECT_NE(rtf.find("a \\{b \\{c\\\\\\}\n after"), std::string::npos);
}
