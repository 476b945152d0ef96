#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <unordered_set>

#include "app/conversion.h"
#include "app/routing.h"
#include "reader/traversal.h"
#include "services/bibliography.h"
#include "services/defaults.h"
#include "services/output_set.h"
#include "services/references.h"
#include "services/settings.h"
#include "support/harness.h"

namespace {

// A writer that knows only the names below: it marks their events in the output and,
// like every writer, hands every event on to the defaults.
const std::unordered_set<std::string_view> writerNames = {"bf", "it", "LARGE", "flushleft",
                                                          "par"};
bool writerKnowsHelpFontSize = true;

bool writerKnows(std::string_view name) {
    return writerNames.count(name) || (writerKnowsHelpFontSize && name == "helpfontsize");
}

std::FILE* sink = nullptr;
char* sinkBuffer = nullptr;
std::size_t sinkSize = 0;

void writerMacro(std::string_view name, std::int16_t argCount, bool isStart) {
    if (writerKnows(name))
        std::fprintf(sink, "%c%.*s/%d", isStart ? '<' : '>', static_cast<int>(name.size()),
                     name.data(), argCount);
    defaultMacroEvent(name, argCount, isStart);
}

bool writerArgument(std::string_view name, std::int16_t argNo, bool isStart) {
    if (writerKnows(name)) {
        std::fprintf(sink, "%c%.*s:%d", isStart ? '(' : ')', static_cast<int>(name.size()),
                     name.data(), argNo);
        if (name == "helpfontsize" && isStart) std::fprintf(sink, "=%s", currentArgText().c_str());
    }
    return defaultArgumentEvent(name, argNo, isStart);
}

class Defaults : public testing::Test {
protected:
    void SetUp() override {
        writerKnowsHelpFontSize = true;
        sink = open_memstream(&sinkBuffer, &sinkSize);
        eventHandlersFor(options.conversionMode) = {writerMacro, writerArgument};
        setOutputFile(sink);
        // Names the default rows know that only an initialisation file makes known.
        for (const char* name : {",", ":", ";", "!", "~", "pounds"}) defineMacro(name, 0, false);
    }
    void TearDown() override {
        setOutputFile(nullptr);
        std::fclose(sink);
        std::free(sinkBuffer);
        sinkBuffer = nullptr;
    }
    std::string output() {
        std::fflush(sink);
        return std::string(sinkBuffer, sinkSize);
    }
    // The walk's output for one line of source, without the line's own line feed.
    std::string convert(const std::string& source) {
        std::fseek(sink, 0, SEEK_SET);
        sinkSize = 0;
        parseSource(source + "\n");
        traverseDocument();
        std::string out = output();
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

const char* const abstractHeading =
    "<flushleft/1(flushleft:1<bf/1(bf:1<LARGE/1(LARGE:1Abstract)LARGE:1>LARGE/1)bf:1>bf/1"
    ")flushleft:1>flushleft/1<par/0<par/0<par/0>par/0>par/0>par/0";

} // namespace

TEST_F(Defaults, RowsAsSourceAndOutput) {
    struct Case {
        const char* source;
        std::string output;
    };
    const Case cases[] = {
        {"a\\cinsert b\\cextract c", "a<< b>> c"},
        {"\\destruct{Foo}", "~Foo"},
        {"\\~x", "~x"},
        {"a~b", "a b"},
        {"a\\,b\\:c\\;d\\!e", "a b c d e"},
        {"\\_\\#\\&\\%\\$\\{\\}", "_#&%${}"},
        {"a\\ b", "a b"},
        {"\\(x\\)", "x"},
        {"\\copyright\\backslash", "(c)\\"},
        {"\\ldots\\cdots", "......"},
        {"\\LaTeX\\TeX", "LaTeXTeX"},
        {"\\pounds", "\xA3"},
        {"\\|\\vdots", "||"},
        {"\\sl{x}", "<it/1(it:1x)it:1>it/1"},
        {"\\it{x}", "<it/1(it:1x)it:1>it/1"},
        {"\\begin{abstract}Text\\end{abstract}", std::string(abstractHeading) + "Text"},
        {"\\pageref{intro}", " ??"},
        {"\\footnote{See below}", " (See below)"},
        {"\\multicolumn{2}{c}{Total}", "Total"},
        {"\\begin{thebibliography}{99}Entries\\end{thebibliography}", "Entries"},
        {"Index\\index{index!entry} text", "Index text"},
        {"a\\\\[2pt]b\\begin{itemize}[noitemsep]c\\end{itemize}", "abc"},
        {"\\setcounter{page}{3}\\arabic{page}\\vspace{1cm}", ""},
        {"\\pagestyle{empty}\\hspace*{1cm}\\pagenumbering{roman}", ""},
        {"\\label{l}\\title{T}\\author{A}\\date{D}\\bibliographystyle{plain}", ""},
        {"\\nocite{k}", ""},
        {"\\mbox{x}", "x"},
        {"\\begin{table}[h]A\\end{table}\\begin{figure}[htbp]B\\end{figure}\\begin{figure}C\\end{figure}",
         "ABC"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.source), c.output) << c.source;
}

TEST_F(Defaults, KeptChunksAndLabel) {
    EXPECT_EQ(convert("\\title{The T}\\author{Ann}\\date{May}\\label{sec:intro}"), "");
    ASSERT_NE(settings.titleChunk, nullptr);
    EXPECT_EQ(dumpChunk(*settings.titleChunk), "{\"The T\"}");
    EXPECT_EQ(dumpChunk(*settings.authorChunk), "{\"Ann\"}");
    EXPECT_EQ(dumpChunk(*settings.dateChunk), "{\"May\"}");
    EXPECT_EQ(settings.currentLabel, "sec:intro");
    convert("\\label{other}");
    EXPECT_EQ(settings.currentLabel, "other");
}

TEST_F(Defaults, References) {
    addReference("fig", std::nullopt, "figure", 3, 0, 0, 0);
    addReference("sec", std::nullopt, "section", 2, 3, 0, 0);
    addReference("old", std::nullopt, std::nullopt, 0, 0, 0, 0);
    appendReference("bare", std::nullopt, "plain");
    EXPECT_EQ(convert("\\ref{fig} \\ref{sec} \\ref{old} [\\ref{bare}]"), "3 2.3 ?? []");
    EXPECT_TRUE(capturedInfos.empty()) << "?? from an earlier run is no warning";
    EXPECT_EQ(convert("see \\ref{nowhere}"), "see ??");
    EXPECT_EQ(capturedInfos, std::vector<std::string>{"Warning: unresolved reference nowhere."});
}

TEST_F(Defaults, ReferenceFileResolvesOnSecondRun) {
    ScratchDir dir;
    addReference("intro", std::nullopt, "section", 1, 1, 0, 0);
    EXPECT_TRUE(saveReferences(dir.file("doc.ref")));
    EXPECT_TRUE(runOutputs.commit());
    resetReferences();
    EXPECT_EQ(convert("see \\ref{intro}"), "see ??");
    loadReferences(dir.file("doc.ref"));
    EXPECT_EQ(convert("see \\ref{intro}"), "see 1.1");
}

TEST_F(Defaults, Citations) {
    EXPECT_EQ(convert("\\cite[p. 4]{key}"), "p. 4??");
    EXPECT_EQ(capturedInfos, std::vector<std::string>{"Warning: unresolved citation key."});
    capturedInfos.clear();
    appendReference("known", std::string("??"), "[3]");
    EXPECT_EQ(convert("\\cite{known}, \\shortcite{known}"), "[3], [3]");
    EXPECT_TRUE(capturedInfos.empty());

    // An argument is a list of keys, as LaTeX reads it.
    appendReference("other", std::string("??"), "[1]");
    EXPECT_EQ(convert("\\cite{known,other} \\cite{ other , \nknown,} \\cite{ known }"),
              "[3, 1] [1, 3] [3]");
    EXPECT_TRUE(capturedInfos.empty());
    EXPECT_EQ(convert("\\cite{known, missing} \\cite{}"), "[3, ??] ??");
    EXPECT_EQ(capturedInfos, (std::vector<std::string>{"Warning: unresolved citation missing.",
                                                       "Warning: unresolved citation ."}));
    EXPECT_EQ(bibliography.citedKeys,
              (std::vector<std::string>{"key", "known", "other", "missing"}));
}

TEST_F(Defaults, DocumentStyle) {
    struct Case {
        const char* source;
        DocumentStyle style;
        int normalSize;
    };
    // Each case starts from the Slides style at 11 point, so "kept" is visible.
    const Case cases[] = {
        {"\\documentstyle[12pt]{article}", DocumentStyle::Article, 12},
        {"\\documentstyle{art10}", DocumentStyle::Article, 10},
        {"\\documentstyle{art12}", DocumentStyle::Article, 12},
        {"\\documentstyle{report}", DocumentStyle::Report, 11},
        {"\\documentstyle{thesis}", DocumentStyle::Book, 11},
        {"\\documentstyle{book}", DocumentStyle::Book, 11},
        {"\\documentstyle{letter}", DocumentStyle::Letter, 11},
        {"\\documentstyle{Article}", DocumentStyle::Slides, 11},
        {"\\documentstyle[12pt,10pt]{memo}", DocumentStyle::Slides, 10},
    };
    for (const auto& c : cases) {
        settings.documentStyle = DocumentStyle::Slides;
        setDocumentFontSize(11);
        std::string expected = "<helpfontsize/1(helpfontsize:1=" + std::to_string(c.normalSize) +
                               ")helpfontsize:1>helpfontsize/1";
        EXPECT_EQ(convert(c.source), expected) << c.source;
        EXPECT_EQ(settings.documentStyle, c.style) << c.source;
        EXPECT_EQ(settings.documentFontSizes.normalSize, c.normalSize) << c.source;
        EXPECT_FALSE(traversal.argumentTextOverride);
    }
    convert("\\documentstyle{slides}");
    EXPECT_EQ(settings.documentStyle, DocumentStyle::Slides);
    convert("\\documentstyle[11pt]{article}");
    EXPECT_EQ(settings.documentFontSizes.smallSize, 9);
    EXPECT_EQ(settings.documentFontSizes.LargeSize, 16);
    EXPECT_EQ(settings.chapterFontSize, 18);

    writerKnowsHelpFontSize = false;
    EXPECT_EQ(convert("\\helpfontsize{12}"), "");
    EXPECT_EQ(settings.documentFontSizes.normalSize, 12);
    convert("\\helpfontsize{14}\\helpfontsize{ 10}");
    EXPECT_EQ(settings.documentFontSizes.normalSize, 12);
}

TEST_F(Defaults, LengthsAndIndent) {
    convert("\\parindent 2cm \\parskip{10mm}");
    EXPECT_EQ(settings.parIndent, 57);
    EXPECT_EQ(settings.parSkip, 28);
    EXPECT_EQ(convert("\\noindent x"), " x");
    EXPECT_EQ(settings.parIndent, 0);
    EXPECT_EQ(settings.parSkip, 28);
}

TEST_F(Defaults, TypeoutReportsAndWrites) {
    EXPECT_EQ(convert("\\typeout{Hello there}"), "Hello there");
    EXPECT_EQ(capturedInfos, std::vector<std::string>{"Hello there"});
}

TEST_F(Defaults, TodayOnceAtStart) {
    std::string out = convert("x[\\today]");
    std::regex date(R"(x\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\n\])");
    EXPECT_TRUE(std::regex_match(out, date)) << out;
}

TEST_F(Defaults, ReferencesHeadingFromMadeUpEvent) {
    macroEvent("references", 0, true);
    macroEvent("references", 0, false);
    EXPECT_EQ(output(), "<flushleft/1(flushleft:1<LARGE/1(LARGE:1<bf/1(bf:1References)bf:1>bf/1"
                        ")LARGE:1>LARGE/1)flushleft:1>flushleft/1<par/0>par/0");
    EXPECT_EQ(outputColumn(), 0) << "the heading text is written without counting";
}
