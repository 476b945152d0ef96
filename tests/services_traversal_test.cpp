// The walk over parsed documents: event order, skipped arguments, ignored macros, copied
// arguments of custom macros, the chunk that follows, and the current argument's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/conversion.h"
#include "app/routing.h"
#include "reader/traversal.h"
#include "support/harness.h"

namespace {

std::FILE* sink = nullptr;
char* sinkBuffer = nullptr;
std::size_t sinkSize = 0;
std::string skippedArgument; // argument start events of this macro return false
std::string labelTexts;      // currentArgText at each "label" and "ref" argument event
std::string macroEndState;   // the current argument as each macro's end event sees it

// Renders the following chunk in a form that shows its kind: quoted text, {name:number} for an
// argument, \name for a macro, or "none".
std::string describeNext() {
    const DocChunk* next = nextChunk();
    if (!next) return "none";
    switch (next->kind) {
    case ChunkKind::Text: return "\"" + std::string(next->value()) + "\"";
    case ChunkKind::Arg: return "{" + std::string(next->name()) + ":" + std::to_string(next->argNo) + "}";
    case ChunkKind::Macro: break;
    }
    return "\\" + std::string(next->name());
}

void recordMacro(std::string_view name, std::int16_t argCount, bool isStart) {
    // A string_view need not end in a null character, so its length is passed as the precision.
    std::fprintf(sink, "%c%.*s/%d", isStart ? '<' : '>', static_cast<int>(name.size()),
                 name.data(), argCount);
    if (!isStart) std::fprintf(sink, "[next=%s]", describeNext().c_str());
    // The end event comes after the last argument was walked, so the current argument read here is
    // that last one.
    if (!isStart)
        macroEndState += std::string(name) + "=" + currentArgText() + "," +
                         std::to_string(currentArgCount()) + (isCurrentArgOptional() ? ",optional" : "") + "|";
}

bool recordArgument(std::string_view name, std::int16_t argNo, bool isStart) {
    std::fprintf(sink, "%c%.*s:%d", isStart ? '(' : ')', static_cast<int>(name.size()),
                 name.data(), argNo);
    if (!isStart) std::fprintf(sink, "[next=%s]", describeNext().c_str());
    // Runs at the start and at the end of an argument, so each text is recorded twice.
    if (name == "label" || name == "ref") labelTexts += currentArgText() + "|";
    // Only the start event answers false; the end event still arrives and is traced.
    return !(isStart && name == skippedArgument);
}

class ParsedWalk : public testing::Test {
protected:
    void SetUp() override {
        skippedArgument.clear();
        labelTexts.clear();
        macroEndState.clear();
        sink = open_memstream(&sinkBuffer, &sinkSize);
        // Handlers are set for the current conversion mode only, so a test must not change the
        // mode before it walks.
        eventHandlersFor(options.conversionMode) = {recordMacro, recordArgument};
        // Document text goes to the same stream as the event marks, which puts both in the order
        // they happened.
        setOutputFile(sink);
    }
    void TearDown() override {
        // Output is detached before its stream is closed, so nothing can write to a closed file.
        // The buffer is freed last, because fclose may still flush into it.
        setOutputFile(nullptr);
        std::fclose(sink);
        std::free(sinkBuffer);
        sinkBuffer = nullptr;
    }
    std::string walk(const std::string& source) {
        parseSource(source);
        traverseDocument();
        // The buffer pointer and size are valid only after a flush. The stream is not rewound, so
        // a second walk in one test returns both traces.
        std::fflush(sink);
        return std::string(sinkBuffer, sinkSize);
    }
};

} // namespace

TEST_F(ParsedWalk, SectionThenText) {
    EXPECT_EQ(walk("\\section{A}b\n"),
              "<toplevel/1(toplevel:1<section/1(section:1A)section:1[next=none]"
              ">section/1[next=\"b\n\"]b\n)toplevel:1[next=none]>toplevel/1[next=none]");
}

// From the end of the optional argument the next chunk is argument 2. From the end of argument 2
// nothing follows inside the macro, and only the macro's own end sees \label.
TEST_F(ParsedWalk, LastArgumentHasNoNextChunkButItsMacroHas) {
    EXPECT_EQ(walk("\\section[S]{L}\\label{l}\n"),
              "<toplevel/1(toplevel:1<section/2(section:1S)section:1[next={section:2}]"
              "(section:2L)section:2[next=none]>section/2[next=\\label]"
              "<label/1(label:1l)label:1[next=none]>label/1[next=\"\n\"]\n"
              ")toplevel:1[next=none]>toplevel/1[next=none]");
}

// "hidden" is missing from the trace, while both argument events and the macro's end remain.
TEST_F(ParsedWalk, FalseArgumentStartSkipsContentButSendsEnd) {
    skippedArgument = "bf";
    EXPECT_EQ(walk("\\bf{hidden}shown\n"),
              "<toplevel/1(toplevel:1<bf/1(bf:1)bf:1[next=none]>bf/1[next=\"shown\n\"]shown\n"
              ")toplevel:1[next=none]>toplevel/1[next=none]");
}

TEST_F(ParsedWalk, IgnoredEnvironmentProducesNothing) {
    EXPECT_EQ(walk("a\\begin{comment}x\\end{comment}b\n"),
              "<toplevel/1(toplevel:1ab\n)toplevel:1[next=none]>toplevel/1[next=none]");
}

TEST_F(ParsedWalk, CopiedCustomArgumentKeepsCallNameWithoutMacroEvent) {
    std::string trace = walk("\\newcommand{\\hi}[1]{Hello #1}\n\\hi{World}\n");
    // The argument put in for #1 is still announced as argument 1 of hi, although the macro around
    // it is gone.
    EXPECT_NE(trace.find("Hello (hi:1World)hi:1"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("<hi/"), std::string::npos) << trace;
}

TEST_F(ParsedWalk, CurrentArgText) {
    walk("\\label{sec:intro}\\ref{\\bf{x}}\n");
    EXPECT_EQ(labelTexts, "sec:intro|sec:intro|\\bf{x}|\\bf{x}|");
    // The parser's own chunks come back as a backslash and their names; ignored macros vanish.
    labelTexts.clear();
    walk("\\ref{a & b~{c}\\helpignore{h}$}\n");
    // The blanks around "&" are dropped, "~" becomes \_~, the bare group becomes \solo block{c},
    // and \helpignore leaves nothing.
    EXPECT_EQ(labelTexts, "a\\_&b\\_~\\solo block{c}\\_$|a\\_&b\\_~\\solo block{c}\\_$|");
}

TEST_F(ParsedWalk, MacroEndSeesItsLastArgument) {
    walk("\\section[S]{L}\\item[A]\\bf{x}\n");
    // Optional arguments come back in braces in the text of an enclosing argument.
    EXPECT_EQ(macroEndState, "section=L,2|item=A,1,optional|bf=x,1|"
                             "toplevel=\\section{S}{L}\\item{A}\\bf{x}\n,1|");
}
