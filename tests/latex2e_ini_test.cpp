// The macro file for LaTeX2e documents that comes with the program: what each entry
// becomes in every output form, and where the program finds the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "services/settings.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string shippedFile = std::string(QUILLON_SOURCE_DIR) + "/services/latex2e.ini";

// What the text between the two "@@" markers of a document body becomes.
std::string convertedBetweenMarkers(const std::string& body, ConversionMode mode) {
    resetForTest();
    ScratchDir dir;
    dir.write("doc.tex", "\\documentclass{report}\n\\begin{document}\n@@" + body +
                             "@@\n\\end{document}\n");
    const char* extension = mode == ConversionMode::Rtf ? "rtf" : mode == ConversionMode::Html ? "html" : "xlp";
    options.conversionMode = mode;
    options.inputFileName = dir.file("doc.tex");
    options.outputFileName = dir.file(std::string("doc.") + extension);
    options.macroFileName = shippedFile;
    if (!runConversion()) return "(run failed)";
    std::string out = dir.read(mode == ConversionMode::Html ? "doc_contents.html"
                                                            : std::string("doc.") + extension);
    auto first = out.find("@@");
    auto last = out.rfind("@@");
    if (first == std::string::npos || last == first) return "(markers lost)";
    std::string between = out.substr(first + 2, last - first - 2);
    for (const std::string& e : capturedErrors) between += "\n[error] " + e;
    return between;
}

struct EntryCase {
    const char* source;
    const char* rtf;
    const char* html;
    const char* xlp;
};

void expectEntries(const std::vector<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
        EXPECT_EQ(convertedBetweenMarkers(c.source, ConversionMode::Rtf), c.rtf) << c.source;
        EXPECT_EQ(convertedBetweenMarkers(c.source, ConversionMode::Html), c.html) << c.source;
        EXPECT_EQ(convertedBetweenMarkers(c.source, ConversionMode::Xlp), c.xlp) << c.source;
    }
}

// The built program, run in dir without a display: its exit status and standard error.
CommandOutcome runProgram(const std::string& program, const std::string& arguments,
                          const std::string& dir) {
    return runWithoutDisplay(shellQuoted(program) + " " + arguments + " 2>&1 >/dev/null", dir);
}

const char* const emphDocument = "\\documentclass{article}\n\\usepackage{url}\n"
                                 "\\begin{document}\nSay \\emph{this}.\n\\end{document}\n";

} // namespace

TEST(Latex2eMacros, FontCommandsBecomeTheFontGroups) {
    expectEntries({
        {"\\emph{e}", "{\\i e}", "<I>e</I>", "\\hy-8{1}{e}"},
    });
}
