// Source input: lines, paragraph breaks, include and verbatim directives, the search
// path, loading and releasing a document; and the built-in macro table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "reader/document.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "services/init_file.h"
#include "services/references.h"
#include "services/settings.h"
#include "support/harness.h"

namespace {

// The lines readLine hands on for a main file, read from the current directory.
std::vector<std::string> readAllLines(const std::string& mainText) {
    writeFile("main.tex", mainText);
    reader.inputFileStack.clear();
    InputFile main;
    main.text = mainText;
    main.path = "main.tex";
    reader.inputFileStack.push_back(std::move(main));
    reader.depth = 0;
    std::vector<std::string> lines;
    std::string line;
    while (!sourceEnded()) {
        (void)readLine(line);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value, 1);
    }
    ~EnvironmentVariable() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

} // namespace

TEST(ReaderSource, LinesAndParagraphBreaks) {
    ScratchDir dir;
    EXPECT_EQ(readAllLines("text\n\nnext\n"), (Lines{"text\\par\n", "next\n"}));
    EXPECT_EQ(readAllLines("a\n\n\nb\n"), (Lines{"a\\par\n", "\n", "b\n"}));
    EXPECT_EQ(readAllLines("a\nlast"), (Lines{"a\n", "last"}));
    // A carriage return after a line feed makes a paragraph break and takes one more byte.
    EXPECT_EQ(readAllLines("a\n\rxb\n"), (Lines{"a\\par\n", "b\n"}));
    std::string longLine(100000, 'x');
    EXPECT_EQ(readAllLines(longLine + "\n"), (Lines{longLine + "\n"}));
    EXPECT_EQ(capturedErrors, Lines{});
}

TEST(ReaderSource, IncludeDirectives) {
    ScratchDir dir;
    dir.write("chap1", "in chapter\n");
    dir.write("tail", "no line feed");
    dir.write("figs/psbox.tex", "never read\n");
    dir.write("intro.tex", "intro.tex\n");
    dir.write("sub/part.tex", "sub/part.tex\n");
    dir.write("both", "no extension\n");
    dir.write("both.tex", "with extension\n");
    struct Case {
        std::string main;
        Lines lines;
        Lines errors;
    };
    const Case cases[] = {
        {"\\input{chap1}\nafter\n", {"in chapter\n", "after\n"}, {}},
        {"\\helpinput{chap1}\n\\include{chap1}\n", {"in chapter\n", "in chapter\n"}, {}},
        {"\\input{chap1}", {"in chapter\n"}, {}},
        // A name not found as written is tried with ".tex"; one found as written is read.
        {"\\input{chap1.tex}\nx\n", {"x\n"}, {"Could not find file: chap1.tex"}},
        {"\\input{intro}\n\\include{sub/part}\n\\verbatiminput{intro}\n",
         {"intro.tex\n", "sub/part.tex\n", "\\begin{verbatim}\n", "intro.tex\n", "\\end{verbatim}\n"}, {}},
        {"\\input{both}\n", {"no extension\n"}, {}},
        // A name runs to the end of the line.
        {"\\input{chap1} more\nx\n", {"x\n"}, {"Could not find file: chap1} more"}},
        {"\\input{" + std::string(150, 'n') + "}\n", {}, {"Could not find file: " + std::string(100, 'n')}},
        {"\\input{psbox.tex}\n\\include{figs/psbox.tex}\nx\n", {"x\n"}, {}},
        {"\\input{tail}\nnext\n", {"no line feednext\n"}, {}},
        // Only whole words are directives.
        {"\\includegraphics{chap1}\n\\includeonly{chap1}\n\\inputx\n",
         {"\\includegraphics{chap1}\n", "\\includeonly{chap1}\n", "\\inputx\n"}, {}},
        // Verbatim shows an include line as it stands.
        {"\\begin{verbatim}\n\\input{chap1}\n\n\\end{verbatim}\n",
         {"\\begin{verbatim}\n", "\\input{chap1}\n", "\n", "\\end{verbatim}\n"}, {}},
    };
    for (const Case& c : cases) {
        capturedErrors.clear();
        EXPECT_EQ(readAllLines(c.main), c.lines) << c.main;
        EXPECT_EQ(capturedErrors, c.errors) << c.main;
    }
}

TEST(ReaderSource, VerbatimInput) {
    ScratchDir dir;
    dir.write("code", "x\n\n \\input{code}\n");
    dir.write("open", "unterminated");
    EXPECT_EQ(readAllLines("\\verbatiminput{code}\nafter\n"),
              (Lines{"\\begin{verbatim}\n", "x\n", "\n", " \\input{code}\n", "\\end{verbatim}\n", "after\n"}));
    EXPECT_EQ(readAllLines("\\verbatiminput{open}\nafter\n"),
              (Lines{"\\begin{verbatim}\n", "unterminated", "\\end{verbatim}\n", "after\n"}));
    EXPECT_EQ(capturedErrors, Lines{});
    // Not found: the directive line, cut before its closing brace, goes on as source.
    EXPECT_EQ(readAllLines("\\verbatiminput{nope}\nafter\n"), (Lines{"\\verbatiminput{nope", "after\n"}));
    EXPECT_EQ(capturedErrors, Lines{"Could not find file: nope"});

    // The listing packages' inputs of a file, with their options, on a line of their own.
    const Lines listing{"\\begin{verbatim}\n", "x\n", "\n", " \\input{code}\n", "\\end{verbatim}\n", "after\n"};
    for (const char* directive : {"\\lstinputlisting[language=C,caption={A}]{code}\n",
                                  "\\VerbatimInput{code}\n", "\\inputminted[frame=single]{c}{code}\n"})
        EXPECT_EQ(readAllLines(std::string(directive) + "after\n"), listing) << directive;
    // Text after it on the line, or no file: read as it stands.
    EXPECT_EQ(readAllLines("\\lstinputlisting{code} more\n"), (Lines{"\\lstinputlisting{code} more\n"}));
    EXPECT_EQ(readAllLines("\\lstinputlisting{nope}\n"), (Lines{"\\lstinputlisting{nope}\n"}));
    EXPECT_EQ(capturedErrors, (Lines{"Could not find file: nope", "Could not find file: nope"}));

    resetForTest();
    const DocChunk* root = parseSource("x\n\\verbatiminput{" + dir.file("open") + "}\nafter\n");
    EXPECT_EQ(dumpChunk(*root), "\\toplevel{\"x\n\"\\verbatim{\"unterminated\"}\"after\n\"}");
}

TEST(ReaderSource, FileThatIncludesItselfStopsAtFifteenOpenFiles) {
    ScratchDir dir;
    dir.write("self", "\\input{self}\nx\n");
    Lines lines = readAllLines("\\input{self}\nend\n");
    Lines expected(maxOpenInputFiles - 1, "x\n");
    expected.push_back("end\n");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(capturedErrors, Lines{"Too many nested include files: self"});
}

TEST(ReaderSource, SearchOrderCurrentDirectoryInputDirectoryThenTexinput) {
    ScratchDir dir;
    EnvironmentVariable texInput("TEXINPUT", "nowhere:tex;other");
    dir.write("doc/main.tex", "\\input{part}\n");
    dir.write("tex/part", "from TEXINPUT\n");
    auto loaded = [&] {
        EXPECT_TRUE(loadDocument("doc/main.tex"));
        std::string tree = dumpChunk(*topLevelChunk());
        resetDocument();
        return tree;
    };
    EXPECT_EQ(loaded(), "\\toplevel{\"from TEXINPUT\n\"}");
    EXPECT_EQ(reader.inputSearchPath, (Lines{"doc", "nowhere", "tex", "other"}));
    dir.write("doc/part", "from the input directory\n");
    EXPECT_EQ(loaded(), "\\toplevel{\"from the input directory\n\"}");
    dir.write("part", "from the current directory\n");
    EXPECT_EQ(loaded(), "\\toplevel{\"from the current directory\n\"}");
    // An absolute name is looked for by its last part along the path.
    EXPECT_EQ(findInputFile("/no/such/dir/part"), "doc/part");
    EXPECT_EQ(findInputFile("/no/such/dir/missing"), "");
    EXPECT_EQ(findInputFile("doc"), "");
    // The name with ".tex" is looked for in the same places, after the name as written.
    dir.write("doc/main.tex", "\\input{chapter}\n");
    dir.write("tex/chapter.tex", "with the extension from TEXINPUT\n");
    EXPECT_EQ(loaded(), "\\toplevel{\"with the extension from TEXINPUT\n\"}");
    dir.write("other/chapter", "as written from the last directory\n");
    EXPECT_EQ(loaded(), "\\toplevel{\"as written from the last directory\n\"}");
    EXPECT_EQ(capturedErrors, Lines{});
}

TEST(ReaderSource, LoadDocumentNamesAndFailures) {
    ScratchDir dir;
    EXPECT_FALSE(loadDocument("missing.tex"));
    EXPECT_TRUE(topLevelChunk()->children().empty());
    dir.write("dir/doc.tex", "a\r\n\r\nb\r\n");
    dir.write("dir/quillon.ini", "\\hello [0] {Hi}\n");
    readMacroFile("dir/doc.tex", "");
    ASSERT_TRUE(loadDocument("dir/doc.tex"));
    EXPECT_EQ(reader.bibFileName, "dir/doc.bb");
    EXPECT_EQ(reader.tempBibFileName, "dir/doc.bb1");
    EXPECT_EQ(dumpChunk(*topLevelChunk()), "\\toplevel{\"a\"\\par\"\nb\n\"}");
    EXPECT_NE(findCustomMacro("hello"), nullptr);
}

TEST(ReaderSource, ResetDocumentClearsTheRun) {
    ScratchDir dir;
    dir.write("doc.tex", "\\title{T}\\newcommand{\\x}{y}\n");
    ASSERT_TRUE(loadDocument("doc.tex"));
    const DocChunk* title = topLevelChunk()->children()[0]->children()[0]->children()[0];
    settings.titleChunk = title;
    settings.currentLabel = "sec";
    settings.documentStyle = DocumentStyle::Article;
    setDocumentFontSize(12);
    addReference("sec", std::nullopt, std::nullopt, 1, 0, 0, 0);
    (void)makeTopicName(nullptr);
    traversal.currentArg = title;
    traversal.next = title;
    traversal.currentArgCount = 3;
    setArgumentTextOverride("x");
    std::FILE* out = std::tmpfile();
    setOutputFiles(out, out);

    endDocumentRun();
    std::fclose(out);
    EXPECT_EQ(dumpChunk(*topLevelChunk()), "\\toplevel");
    EXPECT_EQ(topLevelChunk()->argCount, 1);
    EXPECT_EQ(currentOutputFiles(), (std::pair<std::FILE*, std::FILE*>{nullptr, nullptr}));
    EXPECT_EQ(currentArgChunk(), nullptr);
    EXPECT_EQ(nextChunk(), nullptr);
    EXPECT_EQ(currentArgCount(), 0);
    EXPECT_FALSE(traversal.argumentTextOverride);
    EXPECT_EQ(settings.titleChunk, nullptr);
    EXPECT_FALSE(settings.currentLabel.has_value());
    EXPECT_EQ(settings.documentStyle, DocumentStyle::Report);
    EXPECT_EQ(settings.documentFontSizes.normalSize, 10);
    EXPECT_EQ(findCustomMacro("x"), nullptr);
    EXPECT_EQ(lookupReference("sec"), nullptr);
    EXPECT_EQ(references.topicCounter, 0);
}

TEST(ReaderSource, ResetDocumentFreesEveryChunkOfTheTree) {
    ScratchDir dir;
    // Copied parameters, a custom macro's own chunk, a verbatim block and nested groups.
    dir.write("doc.tex", "\\section[S]{A {\\bf b}}\\newcommand{\\x}[1]{<#1>}\\x{y}\n"
                         "\\begin{verbatim}\nv\n\\end{verbatim}\n{{z}}\n");
    const std::size_t before = liveChunkCount();
    ASSERT_TRUE(loadDocument("doc.tex"));
    // The live chunks are the tree's, the custom macro's call being dropped after its
    // expansion: the walk's budgets and its progress count on that.
    std::size_t reachable = 0;
    std::vector<const DocChunk*> pending{topLevelChunk()};
    while (!pending.empty()) {
        const DocChunk* c = pending.back();
        pending.pop_back();
        reachable += c->children().size();
        for (const DocChunk* child : c->children()) pending.push_back(child);
    }
    EXPECT_GT(reachable, 10u);
    EXPECT_EQ(liveChunkCount(), before + reachable);
    resetDocument();
    releaseFinishedDocument();
    EXPECT_EQ(liveChunkCount(), before);
}

TEST(ReaderBuiltinMacros, TableOrderAndLookups) {
    const auto& entries = macroTable.entries;
    ASSERT_EQ(entries.size(), 219u);
    EXPECT_EQ(entries[0]->name, "abstract");
    EXPECT_EQ(entries[196]->name, "pelorus");
    EXPECT_EQ(entries[197]->name, " ");
    EXPECT_EQ(entries[216]->name, "`");
    EXPECT_EQ(entries[217]->name, "ostrel");
    EXPECT_EQ(entries[218]->name, "toplevel");
    EXPECT_EQ(findMacro("toplevel")->argCount, 1);
    EXPECT_EQ(findMacro("item")->argCount, 0);
    EXPECT_EQ(findMacro("itemize")->argCount, 1);
    EXPECT_EQ(findMacro("tabular")->argCount, 2);
    EXPECT_EQ(findMacro("func")->argCount, 3);
    EXPECT_EQ(findMacroPrefix("itemize}")->name, "itemize");
    EXPECT_EQ(findMacroPrefix("item[")->name, "item");
    EXPECT_EQ(findMacroPrefix("sectionmark{x}")->name, "section");
    EXPECT_EQ(findMacroPrefix("\\\\")->name, "\\");
    Lines ignored;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->ignored) ignored.push_back(entries[i]->name);
        // A prefix lookup can only find a name that no earlier name begins.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(entries[i]->name.starts_with(entries[j]->name))
                << entries[i]->name << " comes after " << entries[j]->name;
    }
    EXPECT_EQ(ignored, (Lines{"comment", "helpignore"}));
}

TEST(DocumentModel, PrefixLookupTakesTheLongestName) {
    resetMacroTable();
    defineMacro("ab", 0, false);
    defineMacro("b", 1, false);
    defineMacro("abc", 2, false);
    defineMacro("a", 3, false);
    defineMacro("abc", 6, false);
    // A name defined later that extends an earlier one is found; of equal names the
    // first defined wins.
    EXPECT_EQ(findMacroPrefix("abcd")->argCount, 2);
    EXPECT_EQ(findMacroPrefix("abd")->name, "ab");
    EXPECT_EQ(findMacroPrefix("ax")->name, "a");
    EXPECT_EQ(findMacroPrefix("bx")->name, "b");
    EXPECT_EQ(findMacroPrefix("cx"), nullptr);
    EXPECT_EQ(findMacroPrefix(""), nullptr);
    // An empty name prefixes every text, empty text included, but any longer name wins.
    defineMacro("", 4, false);
    defineMacro("c", 5, false);
    EXPECT_EQ(findMacroPrefix("cx")->argCount, 5);
    EXPECT_EQ(findMacroPrefix("dx")->argCount, 4);
    EXPECT_EQ(findMacroPrefix("ax")->name, "a");
    EXPECT_EQ(findMacroPrefix("")->argCount, 4);
    // Names past the first bytes and beyond the first growth of the index.
    for (int i = 0; i < 3000; ++i) defineMacro("long" + std::to_string(i), 7, false);
    EXPECT_EQ(findMacroPrefix("long2999x")->name, "long2999");
    EXPECT_EQ(findMacroPrefix("long29")->name, "long29");
    EXPECT_EQ(findMacroPrefix("lon")->argCount, 4);
}
