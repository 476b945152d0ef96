// Scanning text for any of a few bytes. std::string::find_first_of searches its set once
// per character, which dominates the preparation passes; a table lookup does not.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class ByteSet {
public:
    constexpr explicit ByteSet(std::string_view bytes) {
        for (char c : bytes) member_[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool contains(char c) const { return member_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> member_{};
};

// The position of the first byte at or after from that is in the set, or npos.
constexpr std::size_t findFirstOf(std::string_view text, std::size_t from, const ByteSet& set) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (set.contains(text[i])) return i;
    return std::string_view::npos;
}
