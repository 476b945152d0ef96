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
