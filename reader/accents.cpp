#include "reader/accents.h"

#include "reader/name_table.h"
#include "reader/text_scan.h"

#include <array>
#include <cstdint>

namespace {

struct Accent {
    std::string_view name;
    char32_t combining; // the combining mark for letters without a character of their own; 0: none
    char32_t alone;     // the accent over nothing, "\~{}"
    std::string_view bases;
    std::u32string_view composed; // the character for each of bases
};

// Punctuation accents first: they are read before any macro of the name, as no document
// defines one.
constexpr std::size_t punctuationAccents = 7;
constexpr std::array<Accent, 15> accents = {{
    {"'", 0x301, 0xB4, "aeiouyAEIOUYcnszlrCNSZLR",
     U"\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD"
     U"\u0107\u0144\u015B\u017A\u013A\u0155\u0106\u0143\u015A\u0179\u0139\u0154"},
    {"`", 0x300, 0x60, "aeiouAEIOU",
     U"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9"},
    {"^", 0x302, 0x5E, "aeiouAEIOUcghjswyCGHJSWY",
     U"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB"
     U"\u0109\u011D\u0125\u0135\u015D\u0175\u0177\u0108\u011C\u0124\u0134\u015C\u0174\u0176"},
    {"\"", 0x308, 0xA8, "aeiouyAEIOUY",
     U"\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF\u00C4\u00CB\u00CF\u00D6\u00DC\u0178"},
    // "\~" before any other letter is the tilde itself, as a path's "\~user" is written.
    {"~", 0, 0x7E, "anoiuANOIU", U"\u00E3\u00F1\u00F5\u0129\u0169\u00C3\u00D1\u00D5\u0128\u0168"},
    {"=", 0x304, 0xAF, "aeiouAEIOU", U"\u0101\u0113\u012B\u014D\u016B\u0100\u0112\u012A\u014C\u016A"},
    {".", 0x307, 0x2D9, "zceggZCEGI", U"\u017C\u010B\u0117\u0121\u0121\u017B\u010A\u0116\u0120\u0130"},
    {"c", 0x327, 0xB8, "cstCST", U"\u00E7\u015F\u0163\u00C7\u015E\u0162"},
    {"v", 0x30C, 0x2C7, "csznrdteCSZNRDTE",
     U"\u010D\u0161\u017E\u0148\u0159\u010F\u0165\u011B\u010C\u0160\u017D\u0147\u0158\u010E\u0164\u011A"},
    {"u", 0x306, 0x2D8, "aguAGU", U"\u0103\u011F\u016D\u0102\u011E\u016C"},
    {"H", 0x30B, 0x2DD, "ouOU", U"\u0151\u0171\u0150\u0170"},
    {"k", 0x328, 0x2DB, "aeiuAEIU", U"\u0105\u0119\u012F\u0173\u0104\u0118\u012E\u0172"},
    {"r", 0x30A, 0x2DA, "auAU", U"\u00E5\u016F\u00C5\u016E"},
    {"d", 0x323, 0, "", U""},
    {"b", 0x331, 0, "", U""},
}};

struct Letter {
    std::string_view name;
    char32_t code;
};

constexpr std::array<Letter, 15> letters = {{
    {"ss", 0xDF}, {"aa", 0xE5}, {"AA", 0xC5}, {"ae", 0xE6}, {"AE", 0xC6},
    {"oe", 0x153}, {"OE", 0x152}, {"o", 0xF8}, {"O", 0xD8}, {"l", 0x142},
    {"L", 0x141}, {"i", 0x131}, {"j", 0x237}, {"dh", 0xF0}, {"DH", 0xD0},
}};


void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// What an accent stands over, at pos: a letter, "\i" or "\j", either of them in braces,
// or empty braces. base is 0 for nothing; false when what follows is none of these.
bool readBase(std::string_view text, std::size_t& pos, char& base) {
    std::size_t at = pos;
    const bool braced = at < text.size() && text[at] == '{';
    if (braced) ++at;
    if (braced && at < text.size() && text[at] == '}') {
        base = 0;
        pos = at + 1;
        return true;
    }
    if (at + 1 < text.size() && text[at] == '\\' && (text[at + 1] == 'i' || text[at + 1] == 'j') &&
        (at + 2 == text.size() || !isLetter(text[at + 2]))) {
        base = text[at + 1];
        at += 2;
        if (braced) {
            while (at < text.size() && text[at] == ' ') ++at;
        }
    } else if (at < text.size() && isLetter(text[at])) {
        base = text[at];
        ++at;
    } else {
        return false;
    }
    if (braced) {
        if (at >= text.size() || text[at] != '}') return false;
        ++at;
    }
    pos = at;
    return true;
}

// False for a letter that the accent has no form for.
bool appendAccented(std::string& out, const Accent& accent, char base) {
    if (base == 0) {
        if (accent.alone != 0) appendUtf8(out, accent.alone);
        return true;
    }
    if (std::size_t at = accent.bases.find(base); at != std::string_view::npos) {
        appendUtf8(out, accent.composed[at]);
        return true;
    }
    if (accent.combining == 0) return false;
    out += base;
    appendUtf8(out, accent.combining);
    return true;
}

} // namespace

namespace {

// The accents written with letters, and the letters, by name: what a name is, is asked
// for every macro that the table does not know.
struct NamedEntry {
    const Accent* accent;
    const Letter* letter;
};

const NamedEntry* findNamed(std::string_view word) {
    static const NameTable<NamedEntry> index = [] {
        NameTable<NamedEntry> table;
        for (std::size_t k = punctuationAccents; k < accents.size(); ++k) table.insert(accents[k].name, {&accents[k], nullptr});
        for (const Letter& letter : letters) table.insert(letter.name, {nullptr, &letter});
        return table;
    }();
    return index.find(word);
}

// An accent over what follows at at, pos being where its name began.
bool readAccentOver(const Accent& accent, bool punctuation, std::string_view text, std::size_t& pos,
                    std::size_t at, std::string& out) {
    char base = 0;
    if (!readBase(text, at, base)) return false;
    // "\=" and "\`" also set and use tab stops in a tabbing block, where a letter
    // follows them as text: only a vowel or a braced letter makes them an accent.
    if (base != 0 && punctuation && (accent.name == "=" || accent.name == "`") && text[pos + 1] != '{' &&
        std::string_view("aeiouAEIOU").find(base) == std::string_view::npos)
        return false;
    if (!appendAccented(out, accent, base)) return false;
    pos = at;
    return true;
}

} // namespace

bool readAccent(std::string_view text, std::size_t& pos, std::string& out, bool named) {
    if (pos >= text.size()) return false;
    if (!named) {
        // Most backslashes begin a name, which no punctuation accent is.
        if (isLetter(text[pos])) return false;
        for (std::size_t k = 0; k < punctuationAccents; ++k)
            if (text[pos] == accents[k].name[0]) return readAccentOver(accents[k], true, text, pos, pos + 1, out);
        return false;
    }
    const std::string_view word = controlWordAt(text, pos);
    const NamedEntry* entry = word.empty() ? nullptr : findNamed(word);
    if (!entry) return false;
    std::size_t at = pos + word.size();
    if (entry->accent) {
        // A control word is followed by blanks before its argument.
        while (at < text.size() && text[at] == ' ') ++at;
        return readAccentOver(*entry->accent, false, text, pos, at, out);
    }
    // "\ss{}" and "\o{}" end their name with an empty group, "\ss " with a blank.
    if (at + 1 < text.size() && text[at] == '{' && text[at + 1] == '}')
        at += 2;
    else
        while (at < text.size() && text[at] == ' ') ++at;
    appendUtf8(out, entry->letter->code);
    pos = at;
    return true;
}
