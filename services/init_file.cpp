#include "services/init_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "reader/messages.h"
#include "reader/source.h"
#include "services/bibliography.h"
#include "services/settings.h"
#include "services/text_file.h"

namespace {

constexpr std::string_view malformedIni = ": malformed quillon.ini file.";

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional sign; values beyond int saturate rather than wrap, so
// an absurd size is reported as the huge number it is.
int readDecimal(std::string_view text, std::size_t& pos) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    long long value = 0;
    while (pos < text.size() && isDigit(static_cast<unsigned char>(text[pos]))) {
        if (value <= INT_MAX) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int settingNumber(std::string_view value) {
    std::size_t pos = 0;
    while (pos < value.size() &&
           (value[pos] == ' ' || value[pos] == '\t' || value[pos] == '\v' || value[pos] == '\f'))
        ++pos;
    return readDecimal(value, pos);
}

std::int16_t toShort(int n) {
    return static_cast<std::int16_t>(std::clamp(n, INT16_MIN, INT16_MAX));
}

// The initialisation file being read, which its messages name; none for text handed in.
std::string_view initFileRead;

std::string naming(std::string message) { return namingFile(std::move(message), initFileRead); }

bool malformed(std::string_view what) {
    std::string message(what);
    message += malformedIni;
    reportError(naming(std::move(message)));
    return false;
}

bool readMacroDefinition(CharStream& in) {
    std::string name;
    readToken(in, name);
    // "\," (a thin space) is a name of one character, as TeX reads it; a comma ends a token.
    if (name.empty() && in.pos < in.text.size() && in.text[in.pos] == ',') name = in.text[in.pos++];
    skipWhiteSpace(in);
    if (in.get() != '[') return malformed("Expected [ followed by number of arguments");
    skipWhiteSpace(in);
    std::size_t end = in.pos;
    int count = readDecimal(in.text, end);
    in.pos = end;
    if (in.get() != ']') return malformed("Expected ] following number of arguments");
    skipWhiteSpace(in);
    if (in.get() != '{') return malformed("Expected { followed by macro body");

    CustomMacro macro;
    macro.argCount = toShort(count);
    std::string body;
    bool closed = false;
    readDelimited(in, body, false, false, &closed);
    // An unbalanced body would silently swallow every definition and setting after it.
    if (!closed) return malformed("Unexpected end of file in macro body");
    if (!body.empty()) macro.body = std::move(body);
    skipWhiteSpace(in);
    // A nameless macro would be a prefix of every macro name and capture them all.
    if (name.empty()) {
        reportError(naming("Custom macro without a name ignored."));
        return true;
    }
    macro.name = std::move(name);
    defineMacro(macro.name, macro.argCount, false);
    addCustomMacro(std::move(macro));
    return true;
}

// The name begins with the character the caller has just read.
bool readSetting(CharStream& in) {
    const std::size_t start = in.pos - 1;
    takeToken(in);
    const std::string_view name = std::string_view(in.text).substr(start, in.pos - start);
    skipWhiteSpace(in);
    if (in.get() != '=') return malformed("Expected = following name");
    skipWhiteSpace(in);
    applySetting(name, takeToLineEnd(in));
    return true;
}

bool readInitStream(CharStream& in) {
    reportInfo("Reading custom macros...");
    resetCustomMacros();
    for (;;) {
        skipWhiteSpace(in);
        if (in.atEnd()) return true;
        int c = in.get();
        bool ok = c == '\\' ? readMacroDefinition(in) : readSetting(in);
        if (!ok) return false;
    }
}

} // namespace

std::string findInitFile(const std::string& name) {
    std::string found = findInputFile(name);
    if (!found.empty() || name.empty()) return found;
    // Every run asks after the same name; its places beside the program are formed once.
    static std::string formedFor;
    static std::string candidates[2];
    if (formedFor != name) {
        const std::filesystem::path program = executableDirectory();
        const std::string tail = name.front() == '/' ? namePart(name) : name;
        candidates[0] = (program / tail).lexically_normal().string();
        candidates[1] = (program / QUILLON_DATA_DIR / tail).lexically_normal().string();
        formedFor = name;
    }
    for (const std::string& candidate : candidates)
        if (fileCanBeRead(candidate)) return candidate;
    return {};
}

bool readInitFile(const std::string& path) {
    CharStream in;
    if (!readTextFile(path, in.text)) return false;
    initFileRead = path;
    const bool read = readInitStream(in);
    initFileRead = {};
    return read;
}

bool readInitText(std::string_view bytes) {
    CharStream in{foldedText(bytes)};
    return readInitStream(in);
}

void applySetting(std::string_view name, std::string_view value) {
    std::int16_t* headingSize = nullptr;
    if (name == "chapterFontSize")
        headingSize = &settings.chapterFontSize;
    else if (name == "sectionFontSize")
        headingSize = &settings.sectionFontSize;
    else if (name == "subsectionFontSize")
        headingSize = &settings.subsectionFontSize;

    if (headingSize) {
        if (!value.empty()) *headingSize = toShort(settingNumber(value));
        return;
    }
    if (name == "documentFontSize") {
        // Only the very end of the file gives an empty value; the size then stays.
        if (value.empty()) return;
        int points = settingNumber(value);
        if (points == 10 || points == 11 || points == 12) {
            setDocumentFontSize(points);
        } else {
            reportInfo(naming("Initialisation file error: nonstandard document font size " +
                              std::to_string(points) + "."));
        }
        return;
    }
    constexpr std::string_view unrecognised = "Initialisation file error: unrecognised setting ";
    std::string message;
    message.reserve(unrecognised.size() + name.size() + 1);
    message += unrecognised;
    message += name;
    message += '.';
    reportInfo(naming(std::move(message)));
}

void showCustomMacros() {
    if (customMacroTable.entries.empty()) {
        reportInfo("No custom macros loaded.\n");
        return;
    }
    // One line, its room kept from macro to macro.
    std::string line;
    for (const auto& macro : customMacroTable.entries) {
        char count[8];
        char* countEnd = std::to_chars(count, count + sizeof count, macro->argCount).ptr;
        line.assign("\\");
        line += macro->name;
        line += '[';
        line.append(count, countEnd);
        line += "]\n    {";
        if (macro->body) line += *macro->body;
        line += '}';
        reportInfo(line);
    }
}
