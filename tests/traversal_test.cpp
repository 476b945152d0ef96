/*
 * Checks the document tree and the walk over it. Most trees are built by hand from text and macro
 * chunks, then compared through their dump or through the trace of events the walk sends to
 * recording handlers; one test parses real source instead. The macro table, the chunk store, the
 * output files and the walk's state belong to the whole program, so the tests rely on the reset
 * that runs before and after each of them.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "reader/traversal.h"
#include "support/harness.h"

namespace {

std::unique_ptr<DocChunk> text(const std::string& v) { return textChunk(v); }

// Takes one list of chunks per argument. The lists are moved because their chunks have single
// owners, and every argument is left as not optional.
std::unique_ptr<DocChunk> macro(const std::string& name,
                                std::vector<std::vector<std::unique_ptr<DocChunk>>> contents) {
    std::vector<ArgContent> args(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) args[i].content = std::move(contents[i]);
    return macroChunk(name, std::move(args));
}

} // namespace

TEST(DocumentModel, DeepCopyIsSeparateTree) {
    // Filled by push_back because a braced list would have to copy the unique_ptrs.
    std::vector<std::vector<std::unique_ptr<DocChunk>>> args(2);
    args[0].push_back(text("x"));
    args[1].push_back(text("y"));
    DocChunk arg(ChunkKind::Arg);
    arg.setName("outer");
    // setChildren stores copies, so the temporary macro chunk may die at the end of this
    // statement.
    setChildren(arg, chunkList(macro("pair", std::move(args))));
    DocChunk copy = copyChunk(arg);
    EXPECT_EQ(dumpChunk(copy), dumpChunk(arg));
    EXPECT_TRUE(checkChunkTree(*copy.children()[0]).empty());
    // Equal dumps would also come from shared chunks; different addresses show that the second
    // argument was copied too.
    EXPECT_NE(copy.children()[0]->children()[1], arg.children()[0]->children()[1]);
    // The path goes from the copied argument to \pair, to its first argument, to the text "x".
    copy.children()[0]->children()[0]->children()[0]->setValue("changed");
    EXPECT_EQ(dumpChunk(copy), "{\\pair{\"changed\"}{\"y\"}}");
    EXPECT_EQ(dumpChunk(arg), "{\\pair{\"x\"}{\"y\"}}");
}

// The second "zz" changes nothing, so its count stays 1. A prefix search takes the longest defined
// name: "zzlong and more" gives "zzlong" although "zz" fits as well, while "zzlo" falls back to
// "zz".
TEST(DocumentModel, FirstDefinitionWins) {
    defineMacro("zz", 1, false);
    defineMacro("zz", 2, true);
    defineMacro("zzlong", 0, false);
    EXPECT_EQ(findMacro("zz")->argCount, 1);
    EXPECT_EQ(findMacroPrefix("zzlong and more")->name, "zzlong");
    EXPECT_EQ(findMacroPrefix("zzlo")->argCount, 1);
}

// At a depth of 200000, one call per level could exhaust the call stack, so copying, checking and
// releasing must all work without it.
TEST(DocumentModel, DeepTreesAreCopiedCheckedAndReleasedWithoutRecursion) {
    DocChunk root(ChunkKind::Arg);
    for (int i = 0; i < 200000; ++i) {
        DocChunk parent(ChunkKind::Arg);
        // The child has to be copied into the store, because the next line overwrites root with
        // its own parent. Each round adds one stored chunk.
        parent.setChildren({&root, 1});
        root = parent;
    }
    const DocChunk copy = copyChunk(root);
    EXPECT_TRUE(checkChunkTree(copy).empty());
    // 200000 chunks below root and as many below its copy; the two top chunks are locals and are
    // not counted. After the release below, the children of both are gone and must not be touched.
    EXPECT_EQ(liveChunkCount(), 400000u);
    releaseDocumentStore();
    EXPECT_EQ(liveChunkCount(), 0u);
}

TEST(DocumentModel, WideArgumentsLongTextsAndTheirCopiesSurviveTheNextDocument) {
    // 30000 children and 300 KB of text are each more than a block takes; the custom
    // macro copies the wide argument twice.
    const std::string wide(30000, '~');
    const std::string lines(300000, 'v');
    const std::string source = "\\newcommand{\\twice}[1]{#1|#1}\\twice{" + wide + "}\n\\begin{verbatim}\n" +
                               lines + "\n\\end{verbatim}\nend\n";
    const DocChunk* root = parseSource(source);
    EXPECT_EQ(checkChunkTree(*root), std::vector<std::string>{});
    const auto body = root->children()[0]->children();
    // The expansion of \twice is child 0 and the verbatim block child 2, with one more child after
    // each.
    ASSERT_EQ(body.size(), 4u);
    // The body "#1|#1" gives three children: the argument, the bar and the argument again.
    const auto expansion = body[0]->children()[0]->children();
    ASSERT_EQ(expansion.size(), 3u);
    for (std::size_t copy : {0u, 2u}) {
        ASSERT_EQ(expansion[copy]->children().size(), wide.size());
        EXPECT_EQ(expansion[copy]->children().back()->name(), "_~");
    }
    // Each use of #1 gets chunks of its own, not a second reference to the same ones.
    EXPECT_NE(expansion[0]->children().front(), expansion[2]->children().front());
    EXPECT_EQ(body[2]->name(), "verbatim");
    EXPECT_EQ(body[2]->children()[0]->children()[0]->value(), lines + "\n");
    // Kept as a string because the next parse releases the chunks that root points to.
    const std::string before = dumpChunk(*root);

    // The next document starts from a released store and reads the same way.
    root = parseSource("a {\\bf b}\n");
    EXPECT_EQ(dumpChunk(*root), "\\toplevel{\"a \"\\bf{\"b\"}\"\n\"}");
    EXPECT_EQ(dumpChunk(*parseSource(source)), before);
}

TEST(DocumentModel, ChunkStackGrowsWithItsOwnChunksPushed) {
    ChunkStack stack;
    DocChunk first(ChunkKind::Macro);
    first.setName("first");
    first.argCount = 3;
    stack.push_back(first);
    // Every push past a full stack moves it; the chunk pushed is one of its own.
    for (int i = 0; i < 100000; ++i) stack.push_back(stack[0]);
    // The first chunk and its 100000 copies. A push must take its chunk's value before the old
    // storage goes, or the later copies would lose their name and count.
    ASSERT_EQ(stack.size(), 100001u);
    EXPECT_EQ(stack[100000].name(), "first");
    EXPECT_EQ(stack[100000].argCount, 3);
    // Only the first chunk stays, and it can still be the source of a push.
    stack.truncate(1);
    stack.push_back(stack[0]);
    EXPECT_EQ(stack.size(), 2u);
    stack.release();
    EXPECT_EQ(stack.size(), 0u);
}

TEST(Traversal, EventOrderAndNextChunk) {
    std::vector<std::vector<std::unique_ptr<DocChunk>>> top(1);
    std::vector<std::vector<std::unique_ptr<DocChunk>>> sec(1);
    sec[0].push_back(text("A"));
    top[0].push_back(macro("section", std::move(sec)));
    top[0].push_back(text("b\n"));
    auto root = macro("toplevel", std::move(top));
    startEventTrace();
    traverseChunk(root.get(), nullptr, false);
    // A macro's start and end enclose those of its arguments, and text comes between them in
    // document order.
    EXPECT_EQ(eventTrace(), "<toplevel/1(toplevel:1<section/1(section:1A)section:1>section/1b\n"
                            ")toplevel:1>toplevel/1");
    // When the walk is over, the current argument is the last one it left, the outer one, not the
    // section's.
    EXPECT_EQ(currentArgChunk(), root->children()[0]);
}

// The flag says whether the text counts towards the column. Counting restarts after a line end, so
// "ab\ncd" gives 2; "xyz" with false leaves that 2 alone, and "\r" sets it to 0.
TEST(Traversal, ColumnsAndTwoOutputs) {
    outputText("ab\ncd", true);
    EXPECT_EQ(outputColumn(), 2);
    outputText("xyz", false);
    EXPECT_EQ(outputColumn(), 2);
    outputText("\r", true);
    EXPECT_EQ(outputColumn(), 0);

    std::FILE* first = std::tmpfile();
    std::FILE* second = std::tmpfile();
    ASSERT_TRUE(first && second);
    setOutputFiles(first, second);
    outputText("one ", true);
    // One output replaces the pair, so "two " reaches only the second file.
    setOutputFile(second);
    outputText("two ", true);
    setOutputFiles(first, second);
    outputText("three", false);
    EXPECT_EQ(currentOutputFiles(), std::make_pair(first, second));
    setOutputFiles(nullptr, nullptr);
    outputText("\nxy", true);
    EXPECT_EQ(outputColumn(), 2) << "with no output the column still counts";
    // Rewinding makes the written text readable from the start. Closing deletes the temporary
    // file, so this works once per file.
    const auto contents = [](std::FILE* file) {
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    };
    EXPECT_EQ(contents(first), "one three");
    EXPECT_EQ(contents(second), "one two three");
}

TEST(Traversal, ChildrenOnlyLeavesOutTheKeptChunksOwnEvents) {
    std::vector<std::vector<std::unique_ptr<DocChunk>>> inner(1);
    inner[0].push_back(text("x"));
    std::vector<std::vector<std::unique_ptr<DocChunk>>> title(1);
    title[0].push_back(text("A "));
    title[0].push_back(macro("bf", std::move(inner)));
    auto heading = macro("section", std::move(title));
    const DocChunk* titleArg = heading->children()[0];
    // Serves only as an address to be recognised as the next chunk; it is never walked.
    DocChunk after(ChunkKind::Text);
    startEventTrace();

    // For an argument chunk, children only means that no (section:1 and )section:1 appear.
    traverseChunk(titleArg, nullptr, true);
    EXPECT_EQ(eventTrace(), "A <bf/1(bf:1x)bf:1>bf/1");
    EXPECT_EQ(currentArgChunk(), titleArg) << "the state describes the kept chunk again";
    EXPECT_EQ(nextChunk(), nullptr);

    traverseChunk(heading.get(), &after, true);
    // Reading the trace does not clear it, so the first walk's events come first. The second
    // leaves out <section/1 and >section/1 but keeps the events of the argument below.
    EXPECT_EQ(eventTrace(), "A <bf/1(bf:1x)bf:1>bf/1(section:1A <bf/1(bf:1x)bf:1>bf/1)section:1");
    EXPECT_EQ(nextChunk(), &after);
}

TEST(Traversal, ChunkTextAndOverride) {
    std::vector<std::vector<std::unique_ptr<DocChunk>>> args(1);
    args[0].push_back(text("x"));
    DocChunk arg(ChunkKind::Arg);
    setChildren(arg, chunkList(macro("bf", std::move(args))));
    // Set by hand instead of by a walk. It points to a local, so it has to be cleared before the
    // test ends.
    traversal.currentArg = &arg;
    EXPECT_EQ(currentArgText(), "\\bf{x}");
    {
        // The override holds only for this block; its destructor brings back the argument's own
        // text.
        ArgumentTextOverride o("other");
        EXPECT_EQ(currentArgText(), "other");
    }
    EXPECT_EQ(currentArgText(), "\\bf{x}");
    traversal.currentArg = nullptr;
    EXPECT_EQ(currentArgText(), "");
}
