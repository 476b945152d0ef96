/*
 * Reads characters above ASCII out of document text, and maps code points back to bytes of the
 * Windows code page. One table serves both directions: decoding falls back on it when a byte
 * starts no well-formed UTF-8 sequence, and the reverse mapping searches it. No call leaves state
 * behind.
 */
#include "services/characters.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The code page's characters 0x80 to 0x9F; 0 where it has none.
constexpr std::array<char16_t, 32> windowsHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

bool holdsNonAscii(std::string_view text) {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // Copied out because the text need not be aligned for a 64-bit read.
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & highBits) return true;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

TextCharacter decodeCharacter(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 pass the end of Unicode.
    // The size test keeps byte(k) inside the text.
    if (length > 1 && lead <= 0xF4 && lead >= 0xC2 && at + length <= text.size()) {
        // For 0xC3 0xA9 the mask is 0x1F, which leaves 3; the loop then makes (3 << 6) | 0x29 =
        // 0xE9.
        char32_t code = lead & (0x7F >> length);
        bool wellFormed = true;
        for (std::size_t k = 1; k < length && wellFormed; ++k) {
            wellFormed = continuation(byte(k));
            code = (code << 6) | (byte(k) & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode are not characters.
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (wellFormed && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
            return {code, length};
    }
    if (lead >= 0x80 && lead < 0xA0 && windowsHighControls[lead - 0x80] != 0)
        return {windowsHighControls[lead - 0x80], 1};
    // Latin-1 bytes equal their code points. The length of 1 keeps a caller's scan moving.
    return {lead, 1};
}

unsigned char windowsCodePageByte(char32_t code) {
    if (code >= 0xA0 && code <= 0xFF) return static_cast<unsigned char>(code);
    // Empty slots are skipped, so code 0 does not match 0x81.
    for (std::size_t k = 0; k < windowsHighControls.size(); ++k)
        if (windowsHighControls[k] != 0 && windowsHighControls[k] == code)
            return static_cast<unsigned char>(0x80 + k);
    return 0;
}
