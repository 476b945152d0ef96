// Scanning text for any of a few bytes. The preparation passes look at every byte of the
// document for two to four rare ones; a table lookup per byte dominated them, while
// memchr steps over many bytes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The text from pos on, empty when pos is past its end, and whether a text begins with a
// prefix: the parser asks these at nearly every backslash, and string_view's substr, which
// checks its range and may throw, costs several times more.
inline std::string_view textFrom(std::string_view text, std::size_t pos) {
    return pos < text.size() ? std::string_view(text.data() + pos, text.size() - pos) : std::string_view{};
}
// The character at pos, or '\0' past the end.
inline char charAt(std::string_view text, std::size_t pos) { return pos < text.size() ? text[pos] : '\0'; }
// The letters of TeX's control words: ASCII, whatever the locale that a window toolkit
// may have set.
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The name of the control word at pos (just past its backslash), letters only.
inline std::string_view controlWordAt(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (isLetter(charAt(text, end))) ++end;
    return textFrom(text, pos).substr(0, end - pos);
}
// Most texts differ from the prefix within its first two bytes (a backslash alone begins
// many), which spares the call to memcmp.
inline bool startsWith(std::string_view text, std::string_view prefix) {
    const std::size_t size = prefix.size();
    if (text.size() < size) return false;
    const char* t = text.data();
    const char* p = prefix.data();
    if (size > 0 && t[0] != p[0]) return false;
    if (size > 1 && t[1] != p[1]) return false;
    return size <= 2 || std::memcmp(t + 2, p + 2, size - 2) == 0;
}

// Finds the bytes of a small set in one text, in order of position. Each member's next
// position is kept until the search passes it, so every byte of the text is scanned once
// per member, at memchr's speed.
class ByteScanner {
public:
    static constexpr std::size_t maxBytes = 4;

    ByteScanner(std::string_view text, std::string_view bytes) : text_(text) {
        for (char c : bytes.substr(0, maxBytes)) {
            bytes_[count_] = c;
            next_[count_] = search(c, 0);
            ++count_;
        }
    }

    // The first position at or after from that holds a byte of the set, or npos.
    std::size_t next(std::size_t from) {
        std::size_t first = std::string_view::npos;
        for (std::size_t k = 0; k < count_; ++k) {
            if (next_[k] < from) next_[k] = search(bytes_[k], from);
            if (next_[k] < first) first = next_[k];
        }
        return first;
    }

private:
    std::size_t search(char c, std::size_t from) const {
        if (from >= text_.size()) return std::string_view::npos;
        const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data())
                   : std::string_view::npos;
    }

    std::string_view text_;
    std::array<char, maxBytes> bytes_{};
    std::array<std::size_t, maxBytes> next_{};
    std::size_t count_ = 0;
};

// A set of bytes that ordinary text seldom holds, such as the characters that end a run
// of text for the parser. With SSE2 sixteen bytes are tested at once, against each
// member spread over a whole vector beforehand, so a search costs no set-up.
class StopSet {
public:
    static constexpr std::size_t maxBytes = 12;

    constexpr explicit StopSet(std::string_view bytes) {
        for (char c : bytes.substr(0, maxBytes)) {
            member_[static_cast<unsigned char>(c)] = true;
            for (char& lane : spread_[count_]) lane = c;
            ++count_;
        }
    }
    constexpr bool contains(char c) const { return member_[static_cast<unsigned char>(c)]; }

    // The first position at or after from holding a byte of the set, or text.size().
    std::size_t find(std::string_view text, std::size_t from) const {
        std::size_t i = from;
#if defined(__SSE2__)
        for (; i + 16 <= text.size(); i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            __m128i hits = _mm_setzero_si128();
            for (std::size_t k = 0; k < count_; ++k)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_load_si128(
                                                                    reinterpret_cast<const __m128i*>(spread_[k].data()))));
            if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
#endif
        while (i < text.size() && !contains(text[i])) ++i;
        return i;
    }

private:
    std::array<bool, 256> member_{};
    alignas(16) std::array<std::array<char, 16>, maxBytes> spread_{};
    std::size_t count_ = 0;
};
