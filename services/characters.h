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
