#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/text_file.h"
#include "support/harness.h"

TEST(TextFile, LineEndsFoldAcrossBlocks) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"a\r\nb\r\n"}, "a\nb\n"},
        {{"a\r", "\nb"}, "a\nb"},
        {{"a\r", "b"}, "a\rb"},
        {{"a\r", "\r", "\n"}, "a\r\n"},
        {{"end\r"}, "end\r"},
        {{"\r\r\n"}, "\r\n"},
    };
    for (const auto& [blocks, folded] : cases) {
        LineEndFolder folder;
        std::string text;
        for (const auto& block : blocks) folder.append(block, text);
        folder.finish(text);
        EXPECT_EQ(text, folded) << join(blocks);
    }
}

// Appending a file to a stream that still holds buffered text, and writing on after it,
// keeps every byte in order, whether the kernel copies or the loop does.
TEST(TextFile, AppendedFilesKeepTheirPlaceInTheStream) {
    ScratchDir dir;
    const std::string big(3 << 20, 'x');
    const std::pair<std::string, std::string> cases[] = {{"empty", ""}, {"small", "bc\n"}, {"big", big}};
    for (const auto& [name, content] : cases) {
        writeFile(name + ".part", content);
        std::FILE* out = openWrittenFile("joined");
        ASSERT_NE(out, nullptr);
        std::fputs("a", out);
        EXPECT_EQ(appendFileTo(out, name + ".part"), FileCopy::Copied) << name;
        std::fputs("d", out);
        EXPECT_EQ(appendFileTo(out, name + ".part"), FileCopy::Copied) << name;
        EXPECT_TRUE(closeWrittenFile(out, "joined"));
        EXPECT_EQ(readFile("joined"), "a" + content + "d" + content) << name;
    }
    std::FILE* out = openWrittenFile("joined");
    EXPECT_EQ(appendFileTo(out, "no such file"), FileCopy::Missing);
    EXPECT_TRUE(closeWrittenFile(out, "joined"));
    // A stream that is not a plain file takes the bytes by the loop.
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(appendFileTo(sink, "small.part"), FileCopy::Copied);
    std::fclose(sink);
}
