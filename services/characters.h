// Characters beyond ASCII in the text of a document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One character of a document's text. Input is read as UTF-8; a byte that starts no
// well-formed sequence stands for itself, as a character of the Windows code page that
// older documents are written in (Latin-1 and its extension), so that no byte is lost.
struct TextCharacter {
    char32_t code;      // the Unicode code point
    std::size_t length; // bytes of the text it takes
};

// Whether the text holds a byte above ASCII; most text does not.
bool holdsNonAscii(std::string_view text);
// The character at text[at], which must be above ASCII.
TextCharacter decodeCharacter(std::string_view text, std::size_t at);
// The byte of the Windows code page for a code point, or 0 when it has none.
unsigned char windowsCodePageByte(char32_t code);

// Text with ASCII as it stands and every other character through encode(character, out),
// which appends the form that the output writes.
template <typename Encode>
std::string encodedCharacters(std::string_view text, Encode encode) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t plain = i;
        while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
        out.append(text, i, plain - i);
        if (plain == text.size()) break;
        const TextCharacter c = decodeCharacter(text, plain);
        i = plain + c.length;
        encode(c.code, out);
    }
    return out;
}
