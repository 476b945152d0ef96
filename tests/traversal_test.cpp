#include <gtest/gtest.h>

#include "reader/traversal.h"
#include "support/harness.h"

namespace {

std::unique_ptr<DocChunk> text(const std::string& v) {
    auto c = std::make_unique<DocChunk>(ChunkKind::Text);
    c->value = v;
    return c;
}

std::unique_ptr<DocChunk> macro(const std::string& name,
                                std::vector<std::vector<std::unique_ptr<DocChunk>>> args) {
    auto m = std::make_unique<DocChunk>(ChunkKind::Macro);
    m->name = name;
    m->argCount = static_cast<std::int16_t>(args.size());
    std::int16_t n = 0;
    for (auto& content : args) {
        auto a = std::make_unique<DocChunk>(ChunkKind::Arg);
        a->name = name;
        a->argCount = m->argCount;
        a->argNo = ++n;
        for (auto& c : content) a->append(std::move(c));
        m->append(std::move(a));
    }
    return m;
}

} // namespace

TEST(DocumentModel, DeepCopyIsSeparateTree) {
    std::vector<std::vector<std::unique_ptr<DocChunk>>> args(2);
    args[0].push_back(text("x"));
    args[1].push_back(text("y"));
    auto arg = std::make_unique<DocChunk>(ChunkKind::Arg);
    arg->name = "outer";
    arg->append(macro("pair", std::move(args)));
    auto copy = copyChunk(*arg);
    EXPECT_EQ(dumpChunk(*copy), dumpChunk(*arg));
    EXPECT_TRUE(checkChunkTree(*copy->children[0]).empty());
    copy->children[0]->children[0]->children[0]->value = "changed";
    copy.reset();
    EXPECT_EQ(dumpChunk(*arg), "{\\pair{\"x\"}{\"y\"}}");
}

TEST(DocumentModel, FirstDefinitionWins) {
    defineMacro("zz", 1, false);
    defineMacro("zz", 2, true);
    defineMacro("zzlong", 0, false);
    EXPECT_EQ(findMacro("zz")->argCount, 1);
    EXPECT_EQ(findMacroPrefix("zzlong and more")->name, "zz");
}

TEST(DocumentModel, DestroyingDeepTreeDoesNotRecurse) {
    auto root = std::make_unique<DocChunk>(ChunkKind::Arg);
    DocChunk* at = root.get();
    for (int i = 0; i < 200000; ++i)
        at = at->append(std::make_unique<DocChunk>(ChunkKind::Arg));
    root.reset();
    SUCCEED();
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
    EXPECT_EQ(eventTrace(), "<toplevel/1(toplevel:1<section/1(section:1A)section:1>section/1b\n"
                            ")toplevel:1>toplevel/1");
    EXPECT_EQ(currentArgChunk(), root->children[0].get());
}

TEST(Traversal, ColumnsAndTwoOutputs) {
    outputText("ab\ncd", true);
    EXPECT_EQ(outputColumn(), 2);
    outputText("xyz", false);
    EXPECT_EQ(outputColumn(), 2);
    outputText("\r", true);
    EXPECT_EQ(outputColumn(), 0);
}

TEST(Traversal, ChunkTextAndOverride) {
    std::vector<std::vector<std::unique_ptr<DocChunk>>> args(1);
    args[0].push_back(text("x"));
    auto arg = std::make_unique<DocChunk>(ChunkKind::Arg);
    arg->append(macro("bf", std::move(args)));
    traversal.currentArg = arg.get();
    EXPECT_EQ(currentArgText(), "\\bf{x}");
    {
        ArgumentTextOverride o("other");
        EXPECT_EQ(currentArgText(), "other");
    }
    EXPECT_EQ(currentArgText(), "\\bf{x}");
    traversal.currentArg = nullptr;
    EXPECT_EQ(currentArgText(), "");
}
