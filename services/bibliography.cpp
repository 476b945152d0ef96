#include "services/bibliography.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/accents.h"
#include "reader/messages.h"
#include "reader/name_table.h"
#include "reader/source.h"
#include "reader/text_scan.h"
#include "reader/traversal.h"
#include "services/output_set.h"

BibliographyState bibliography;

namespace {

constexpr std::string_view malformedBib = ": malformed .bib file.";

bool isWhiteSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xFF; }

bool endsToken(char c) {
    return c == ' ' || c == '{' || c == '\r' || c == '\n' || c == '\t' || c == ',' || c == '=';
}

// The database being read, which its messages name; none for text handed in.
std::string_view bibFileRead;

std::string naming(std::string message) { return namingFile(std::move(message), bibFileRead); }

bool malformed(std::string_view what) {
    std::string message(what);
    message += malformedBib;
    reportError(naming(std::move(message)));
    return false;
}

// Where each field name is stored; names read and dropped map to no member.
using BibField = std::optional<std::string> BibEntry::*;

const std::unordered_map<std::string, BibField, TextHash, std::equal_to<>>& fieldSlots() {
    static const std::unordered_map<std::string, BibField, TextHash, std::equal_to<>> slots = {
        {"author", &BibEntry::author},
        {"editor", &BibEntry::editor},
        {"title", &BibEntry::title},
        {"booktitle", &BibEntry::booktitle},
        {"journal", &BibEntry::journal},
        {"volume", &BibEntry::volume},
        {"number", &BibEntry::number},
        {"year", &BibEntry::year},
        {"month", &BibEntry::month},
        {"pages", &BibEntry::pages},
        {"publisher", &BibEntry::publisher},
        {"address", &BibEntry::address},
        {"organization", &BibEntry::organization},
        {"comment", &BibEntry::comment},
        {"chapter", &BibEntry::chapter},
        {"institution", &BibEntry::institution},
        {"school", &BibEntry::institution},
        {"key", nullptr},
        {"annotate", nullptr},
        {"edition", nullptr},
        {"howpublished", nullptr},
        {"note", nullptr},
        {"series", nullptr},
        {"type", nullptr},
    };
    return slots;
}

// BibTeX reads entry types and field names without regard to case ("@Article", "Author"),
// and so do the databases that programs write.
std::string lowered(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

void storeField(BibEntry& entry, const std::string& name, std::string value) {
    auto slot = fieldSlots().find(lowered(name));
    if (slot == fieldSlots().end()) {
        reportError(naming("Unrecognised field type " + name));
        return;
    }
    if (slot->second) entry.*(slot->second) = std::move(value);
}

bool readStringRecord(CharStream& in) {
    std::string text;
    readToken(in, text);
    skipWhiteSpace(in);
    if (in.get() != '=') return malformed("Expected = after string key");
    skipWhiteSpace(in);
    int open = in.get();
    if (open != '"' && open != '{') return malformed("Expected = after string key");
    readDelimited(in, text, true, open == '"');
    skipWhiteSpace(in);
    if (in.get() < 0) return malformed("Unexpected end of file");
    return true;
}

// A bare value or a key ends where its record does: "year = 1990}" closes the record.
void endAtRecordClose(CharStream& in, std::size_t start) {
    const std::size_t close = std::string_view(in.text).substr(start, in.pos - start).find_first_of("})");
    if (close != std::string_view::npos) in.pos = start + close;
}

bool readField(CharStream& in, BibEntry& entry) {
    skipWhiteSpace(in);
    // A comma after the last field, which BibTeX allows: the record's end follows.
    if (in.peek() == '}' || in.peek() == ')') return true;
    std::string name;
    readToken(in, name);
    skipWhiteSpace(in);
    if (in.get() != '=') return malformed("Expected = after field type");
    skipWhiteSpace(in);
    int first = in.get();
    if (first < 0) return malformed("Unexpected end of file");
    std::string value;
    if (first == '{' || first == '"') {
        // A double quote ends only a quoted value: {The "Best" Book}, {M\"uller}.
        readDelimited(in, value, true, first == '"');
    } else {
        // The token begins with the character just read.
        const std::size_t start = in.pos - 1;
        takeToken(in);
        endAtRecordClose(in, start);
        value.assign(in.text, start, in.pos - start);
    }
    storeField(entry, name, std::move(value));
    return true;
}

bool readEntryRecord(CharStream& in, const std::string& type) {
    std::string key;
    const std::size_t keyStart = in.pos;
    takeToken(in);
    endAtRecordClose(in, keyStart);
    key.assign(in.text, keyStart, in.pos - keyStart);
    BibEntry* entry;
    // A later record under a known key is read in full and then dropped.
    BibEntry dropped;
    if (bibliography.bibIndex.try_emplace(key, bibliography.bibTable.size()).second) {
        bibliography.bibTable.push_back(std::make_unique<BibEntry>());
        entry = bibliography.bibTable.back().get();
        entry->key = key;
        entry->type = type;
    } else {
        entry = &dropped;
    }
    while (!in.atEnd()) {
        skipWhiteSpace(in);
        int c = in.get();
        if (c == '}' || c == ')') return true;
        if (c == ',' && !readField(in, *entry)) return false;
        skipWhiteSpace(in);
    }
    // The record never closed: what it held so far stays, but the read has failed.
    return malformed("Unexpected end of file");
}

// A field of a database is LaTeX, as BibTeX hands it to the document: its braces only
// group ("{\TeX}", "{C}++"), its accents and escaped characters are characters
// ("M{\"u}ller", "\&"), and the names of its commands are no text. Written as it stood,
// "Fran\c{c}ois" became RTF's control word "\ccois" and lost its letters.
std::string plainFieldText(std::string_view value) {
    static const NameTable<std::string_view> named = {
        {"TeX", "TeX"},         {"LaTeX", "LaTeX"},         {"LaTeXe", "LaTeX2e"},  {"BibTeX", "BibTeX"},
        {"AmS", "AMS"},         {"textbackslash", "\\"},    {"textasciitilde", "~"}, {"textbar", "|"},
        {"textless", "<"},      {"textgreater", ">"},       {"textunderscore", "_"}, {"ldots", "..."},
        {"dots", "..."},        {"textendash", "--"},       {"textemdash", "---"},
    };
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c == '{' || c == '}' || c == '$') {
            ++i;
            continue;
        }
        if (c != '\\') {
            out += c == '~' ? ' ' : c;
            ++i;
            continue;
        }
        std::size_t pos = i + 1;
        if (readAccent(value, pos, out, false) || readAccent(value, pos, out, true)) {
            i = pos;
            continue;
        }
        const std::string_view word = controlWordAt(value, pos);
        if (word.empty()) {
            // A control symbol: "\&" and its kin are the character, "\\" and "\ " a space.
            if (pos < value.size()) {
                const char symbol = value[pos];
                if (std::string_view("&%$#_{}").find(symbol) != std::string_view::npos) out += symbol;
                if (symbol == '\\' || symbol == ' ') out += ' ';
                ++pos;
            }
            i = pos;
            continue;
        }
        if (const std::string_view* text = named.find(word)) out += *text;
        i = pos + word.size();
        // The blanks after a control word end its name, as in TeX.
        while (i < value.size() && value[i] == ' ') ++i;
    }
    return out;
}

void writeText(std::string_view text) { textEvent(plainFieldText(text)); }

void writeInFont(std::string_view font, std::string_view text) {
    macroEvent(font, 1, true);
    argumentEvent(font, 1, true);
    writeText(text);
    argumentEvent(font, 1, false);
    macroEvent(font, 1, false);
}

void writeBold(std::string_view text) { writeInFont("bf", text); }
void writeItalic(std::string_view text) { writeInFont("it", text); }

enum class BibBody : std::uint8_t { Article, Book, InBook, None };

BibBody bodyKind(std::string_view type) {
    static const std::unordered_map<std::string, BibBody, TextHash, std::equal_to<>> kinds = {
        {"article", BibBody::Article},      {"book", BibBody::Book},
        {"unpublished", BibBody::Book},     {"manual", BibBody::Book},
        {"phdthesis", BibBody::Book},       {"mastersthesis", BibBody::Book},
        {"misc", BibBody::Book},            {"techreport", BibBody::Book},
        {"booklet", BibBody::Book},         {"inbook", BibBody::InBook},
        {"inproceedings", BibBody::InBook}, {"incollection", BibBody::InBook},
        {"conference", BibBody::InBook},
    };
    auto found = kinds.find(lowered(type));
    return found == kinds.end() ? BibBody::None : found->second;
}

void writeArticleBody(const BibEntry& e) {
    if (e.title) {
        writeText(*e.title);
        writeText(". ");
    }
    if (e.journal) writeItalic(*e.journal);
    if (e.volume) {
        writeText(", ");
        writeBold(*e.volume);
    }
    if (e.number) {
        writeText("(");
        writeText(*e.number);
        writeText(")");
    }
    if (e.pages) {
        writeText(", pages ");
        writeText(*e.pages);
    }
    writeText(".");
}

void writeSentence(const std::optional<std::string>& text) {
    if (!text) return;
    writeText(*text);
    writeText(". ");
}

void writeBookBody(const BibEntry& e) {
    const auto& shownTitle = e.title ? e.title : e.booktitle;
    if (shownTitle) writeItalic(*shownTitle + ". ");
    if (lowered(e.type) == "phdthesis") writeText("PhD thesis. ");
    if (lowered(e.type) == "techreport") writeText("Technical report. ");
    if (e.editor) {
        writeText("Ed. ");
        writeSentence(e.editor);
    }
    writeSentence(e.institution);
    writeSentence(e.organization);
    writeSentence(e.publisher);
    writeSentence(e.address);
}

void writeInBookBody(const BibEntry& e) {
    if (e.title) writeText(*e.title);
    if (e.booktitle) {
        writeText(", from ");
        writeItalic(*e.booktitle + ".");
    }
    if (e.editor) {
        writeText(", ed. ");
        writeText(*e.editor);
    }
    if (e.publisher) {
        writeText(" ");
        writeText(*e.publisher);
    }
    if (e.address) {
        writeText(e.publisher ? ", " : " ");
        writeText(*e.address);
    }
    if (e.publisher || e.address) writeText(".");
    if (e.volume) {
        writeText(" ");
        writeBold(*e.volume);
    }
    if (e.number) {
        writeText(e.volume ? "(" : " Number ");
        writeText(*e.number);
        writeText(e.volume ? ")." : ".");
    }
    if (e.chapter) {
        writeText(" Chap. ");
        writeText(*e.chapter);
    }
    if (e.pages) {
        writeText(e.chapter ? ", pages " : " Pages ");
        writeText(*e.pages);
        writeText(".");
    }
}

// The body of a comment or preamble record, which holds no fields and may hold any
// balanced text: up to the close that matches its opening.
bool skipRecordBody(CharStream& in, int open) {
    const char close = open == '(' ? ')' : '}';
    for (int depth = 0; !in.atEnd();) {
        char c = in.text[in.pos++];
        if (c == close && depth == 0) return true;
        if (c == '{' || c == open)
            ++depth;
        else if ((c == '}' || c == close) && depth > 0)
            --depth;
    }
    return malformed("Unexpected end of file");
}

bool readBibStream(CharStream& in) {
    reportInfo("Reading .bib file...");
    std::string type;
    for (;;) {
        skipWhiteSpace(in);
        if (in.atEnd()) return true;
        // A comment line between records, as databases begin ("% Encoding: UTF-8").
        if (in.peek() == '%') {
            takeToLineEnd(in);
            continue;
        }
        if (in.get() != '@') return malformed("Expected @");
        // The type ends at its opening: "@article(key, ...)" is a record as "@article{" is.
        const std::size_t typeStart = in.pos;
        takeToken(in);
        const std::size_t bracket = std::string_view(in.text).substr(typeStart, in.pos - typeStart).find('(');
        if (bracket != std::string_view::npos) in.pos = typeStart + bracket;
        type.assign(in.text, typeStart, in.pos - typeStart);
        skipWhiteSpace(in);
        int open = in.get();
        if (open != '{' && open != '(') return malformed("Expected { or ( after record type");
        skipWhiteSpace(in);
        const std::string kind = lowered(type);
        bool ok = kind == "string"                          ? readStringRecord(in)
                  : kind == "comment" || kind == "preamble" ? skipRecordBody(in, open)
                                                            : readEntryRecord(in, type);
        if (!ok) return false;
    }
}

} // namespace

void skipWhiteSpace(CharStream& stream) {
    while (isWhiteSpace(stream.peek())) ++stream.pos;
}

std::string_view takeToken(CharStream& stream) {
    std::size_t start = stream.pos;
    while (!stream.atEnd() && !endsToken(stream.text[stream.pos])) ++stream.pos;
    return std::string_view(stream.text).substr(start, stream.pos - start);
}

std::size_t readToken(CharStream& stream, std::string& buffer) {
    buffer.assign(takeToken(stream));
    return buffer.size();
}

std::string_view takeToLineEnd(CharStream& stream) {
    std::size_t start = stream.pos;
    stream.pos = stream.text.find_first_of("\r\n", start);
    if (stream.pos == std::string::npos) stream.pos = stream.text.size();
    return std::string_view(stream.text).substr(start, stream.pos - start);
}

std::size_t readToLineEnd(CharStream& stream, std::string& buffer) {
    buffer.assign(takeToLineEnd(stream));
    return buffer.size();
}

namespace {

// Whether the text ends with a control word ("\c", "\TeX") or a backslash: a brace there
// ends the word's name, or is the escaped brace "\{"; dropped, it would join the name to
// the letters after it, as "Fran\c{c}ois" would become "Fran\ccois".
bool endsInControlSequence(std::string_view text) {
    std::size_t letters = text.size();
    while (letters > 0 && isLetter(text[letters - 1])) --letters;
    std::size_t backslashes = 0;
    while (backslashes < letters && text[letters - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

} // namespace

std::size_t readDelimited(CharStream& stream, std::string& buffer, bool stripBraces,
                          bool stopAtQuote, bool* closed) {
    buffer.clear();
    const std::string& text = stream.text;
    const char* stops = stopAtQuote ? "{}\"" : "{}";
    int depth = 1;
    bool ended = false;
    std::vector<bool> keptGroups;
    while (!stream.atEnd()) {
        // Copy the run of ordinary characters in one piece.
        std::size_t stop = text.find_first_of(stops, stream.pos);
        if (stop == std::string::npos) stop = text.size();
        buffer.append(text, stream.pos, stop - stream.pos);
        stream.pos = stop;
        if (stream.atEnd()) break;
        char c = text[stream.pos++];
        if (c == '"') {
            // Inside braces a double quote is text ({\"o} in a quoted value).
            if (depth == 1) {
                ended = true;
                break;
            }
            buffer += c;
            continue;
        }
        // An inner group is kept whole when it follows a control word, as its argument.
        bool kept = !stripBraces;
        if (c == '{') {
            ++depth;
            kept = kept || endsInControlSequence(buffer);
            keptGroups.push_back(kept);
        } else if (--depth == 0) {
            ended = true;
            break;
        } else {
            // A closing brace right after a control word ends its name too: "{\TeX} and".
            kept = keptGroups.back() || kept || endsInControlSequence(buffer);
            keptGroups.pop_back();
        }
        if (kept) buffer += c;
    }
    if (closed) *closed = ended;
    return buffer.size();
}

const BibEntry* findBibEntry(std::string_view key) {
    auto found = bibliography.bibIndex.find(key);
    return found == bibliography.bibIndex.end() ? nullptr
                                                : bibliography.bibTable[found->second].get();
}

RefEntry* addCitation(std::string_view key) {
    if (bibliography.citedIndex.emplace(key).second) bibliography.citedKeys.emplace_back(key);
    if (RefEntry* entry = lookupReference(key)) return entry;
    addReference(key, std::string("??"), std::nullopt, 0, 0, 0, 0);
    return lookupReference(key);
}

bool readBibFile(const std::string& path) {
    CharStream in;
    if (!readTextFile(path, in.text)) return false;
    bibFileRead = path;
    const bool read = readBibStream(in);
    bibFileRead = {};
    return read;
}

bool readBibText(std::string_view bytes) {
    CharStream in{foldedText(bytes)};
    return readBibStream(in);
}

void forEachCitedKey(std::string_view keys, const std::function<void(std::string_view)>& each) {
    constexpr std::string_view blanks = " \t\r\n";
    while (!keys.empty()) {
        std::size_t comma = keys.find(',');
        std::string_view key = keys.substr(0, comma);
        std::size_t first = key.find_first_not_of(blanks);
        if (first != std::string_view::npos)
            each(key.substr(first, key.find_last_not_of(blanks) - first + 1));
        if (comma == std::string_view::npos) break;
        keys.remove_prefix(comma + 1);
    }
}

void resolveCitations() {
    if (bibliography.citeEveryEntry) {
        // Indexes, as citing may not add records but the table is walked while it cites.
        for (std::size_t i = 0; i < bibliography.bibTable.size(); ++i)
            addCitation(bibliography.bibTable[i]->key);
    }
    if (!bibliography.citedKeys.empty()) reportInfo("Resolving bibliographic references...");
    bibliography.citationCounter = 1;
    for (const std::string& key : bibliography.citedKeys) {
        RefEntry* ref = lookupReference(key);
        if (ref && findBibEntry(key)) {
            ref->sectionText = "[" + std::to_string(bibliography.citationCounter++) + "]";
        } else {
            reportInfo("Warning: bib ref " + key + " not resolved.");
        }
    }
}

void writeBibliography() {
    macroEvent("references", 0, true);
    macroEvent("references", 0, false);
    for (const std::string& key : bibliography.citedKeys) {
        const RefEntry* ref = lookupReference(key);
        const BibEntry* entry = findBibEntry(key);
        if (ref && entry) formatBibEntry(*ref, *entry);
    }
}

void formatBibEntry(const RefEntry& refEntry, const BibEntry& e) {
    macroEvent("bibitem", 2, true);
    argumentEvent("bibitem", 1, true);
    writeText(refEntry.sectionText);
    argumentEvent("bibitem", 1, false);
    argumentEvent("bibitem", 2, true);

    writeText(" ");
    writeBold(e.author.value_or(""));
    bool authorStops = e.author && !e.author->empty() && e.author->back() != '.';
    writeText(authorStops ? ". " : " ");
    if (e.year) writeText(*e.year);
    if (e.month) {
        writeText(" (");
        writeText(*e.month);
        writeText(")");
    }
    if (e.year || e.month) writeText(". ");

    switch (bodyKind(e.type)) {
    case BibBody::Article: writeArticleBody(e); break;
    case BibBody::Book: writeBookBody(e); break;
    case BibBody::InBook: writeInBookBody(e); break;
    case BibBody::None: break;
    }

    argumentEvent("bibitem", 2, false);
    macroEvent("bibitem", 2, false);
}

std::string findBibFile(std::string_view name) {
    std::string database(name);
    std::string path = findInputFile(database);
    if (path.empty()) path = findInputFile(database + ".bib");
    return path;
}

void bibliographyStep(std::string_view name) {
    std::string previous;
    if (readTextFile(reader.bibFileName, previous))
        outputText(previous, false);
    else
        reportInfo("Run Quillon again to include bibliography.");

    std::string path = findBibFile(name);
    if (!path.empty()) reader.filesRead.push_back({path, FileRead::Kind::Database});
    if (path.empty() || !readBibFile(path)) {
        reportError(".bib file not found or malformed. (" + (path.empty() ? std::string(name) : path) + ")");
        return;
    }
    resolveCitations();

    // The new bibliography is staged with the run's other files: this run and a failed
    // one leave the previous file for the next run to include.
    OutputRedirect restore;
    std::FILE* file = runOutputs.stage(reader.bibFileName);
    if (!file) {
        reportError("Cannot write file " + reader.bibFileName + ".");
        return;
    }
    setOutputFile(file);
    writeBibliography();
    setOutputFile(nullptr);
    closeStaged(file, reader.bibFileName);
}

void resetBibliography() { bibliography = BibliographyState{}; }
