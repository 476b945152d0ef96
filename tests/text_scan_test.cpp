// The byte scanners behind the parser and the preparation passes: every hit in order,
// wherever it falls against the sixteen-byte blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/text_scan.h"

namespace {

// A search without a hit returns text.size(), which ends the loop; after a hit on the last byte
// the search starts at text.size() itself.
std::vector<std::size_t> stopPositions(const StopSet& set, std::string_view text) {
    std::vector<std::size_t> found;
    for (std::size_t i = set.find(text, 0); i < text.size(); i = set.find(text, i + 1)) found.push_back(i);
    return found;
}

// One scanner serves the whole text, asked with rising positions; here the end is npos, not the
// text's size.
std::vector<std::size_t> scannerPositions(std::string_view text, std::string_view bytes) {
    ByteScanner scanner(text, bytes);
    std::vector<std::size_t> found;
    for (std::size_t i = scanner.next(0); i != std::string_view::npos; i = scanner.next(i + 1)) found.push_back(i);
    return found;
}

// The reference answer: byte by byte, with no blocks to go wrong at.
std::vector<std::size_t> naivePositions(std::string_view text, std::string_view bytes) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (bytes.find(text[i]) != std::string_view::npos) found.push_back(i);
    return found;
}

TEST(TextScan, EveryHitIsFoundInOrder) {
    const std::string bytes = "}\t%\\{$~&#";
    const StopSet set(bytes);
    // Hits at offsets 15, 16 and 17 lie on both sides of the first block's end. The explicit
    // length 3 keeps the string from ending at its zero byte.
    std::vector<std::string> texts = {"", "plain", "}", std::string(15, 'a') + "{", std::string(16, 'a') + "{",
                                      std::string(17, 'a') + "%" + std::string(40, 'b') + "\\x",
                                      std::string(100, 'c'), "a\tb$c~d&e#f{g}h", std::string("\0\xff}", 3)};
    // Slides the hits over every offset in a block: n = 15 puts "#" at 15 and "~" at 17.
    for (int n = 0; n < 40; ++n) texts.push_back(std::string(n, 'x') + "#" + std::string(n % 7, 'y') + "~");
    for (const std::string& text : texts) {
        EXPECT_EQ(stopPositions(set, text), naivePositions(text, bytes)) << text;
        // None of the texts holds a line end or a backquote, so this checks the answer for no hit.
        EXPECT_EQ(scannerPositions(text, "\n`"), naivePositions(text, "\n`")) << text;
    }
    EXPECT_EQ(set.find("abc", 3), 3u);
}

TEST(TextScan, ScannerKeepsEachByteApart) {
    // The line ends fall at 30 and 56, the backquotes at 31 and 32, and "\{}" at 53 to 55.
    const std::string text = std::string(30, 'a') + "\n``" + std::string(20, 'b') + "\\{}\n";
    EXPECT_EQ(scannerPositions(text, "\n\\{}"), naivePositions(text, "\n\\{}"));
    EXPECT_EQ(scannerPositions(text, "\n`"), naivePositions(text, "\n`"));
    EXPECT_TRUE(scannerPositions(text, "z").empty());
}

} // namespace
