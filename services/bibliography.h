// Citations, the .bib database and the formatted bibliography.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reader/document.h"
#include "services/references.h"
#include "services/text_file.h"

// One database record; absent fields were not given.
struct BibEntry {
    std::string key;
    std::string type; // as written after "@", case kept
    std::optional<std::string> editor, title, booktitle, author, journal, volume, number, year,
        month, pages, chapter, publisher, address, institution, organization, comment;
};

struct BibliographyState {
    // Records in file order; the index keeps the first record under each key.
    std::vector<std::unique_ptr<BibEntry>> bibTable;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> bibIndex;
    // Distinct keys in the order of their first citation.
    std::vector<std::string> citedKeys;
    std::unordered_set<std::string, TextHash, std::equal_to<>> citedIndex;
    std::int32_t citationCounter = 1;
    // \nocite{*}: every record of the database is listed, after the cited ones.
    bool citeEveryEntry = false;
};

extern BibliographyState bibliography;

const BibEntry* findBibEntry(std::string_view key);

// Records a citation; the result is the key's reference entry, made "??" when new.
RefEntry* addCitation(std::string_view key);
// Calls each with every key of a citation's argument, which LaTeX reads as a list
// separated by commas ("knuth84, lamport94"); blanks around a key are not part of it.
void forEachCitedKey(std::string_view keys, const std::function<void(std::string_view)>& each);
// The \bibliography argument: includes the previous run's list, reads the database,
// numbers the citations and writes the list for the next run.
void bibliographyStep(std::string_view name);
// Where the database that \bibliography names lies: the name as given, else with ".bib";
// empty when neither is found.
std::string findBibFile(std::string_view name);
// True when the whole file was read; false when it cannot be opened (no message) or is
// malformed (reported). Records read before an error stay.
[[nodiscard]] bool readBibFile(const std::string& path);
// The same for the bytes of a database handed in from memory.
[[nodiscard]] bool readBibText(std::string_view bytes);
void resolveCitations();
void writeBibliography();
void formatBibEntry(const RefEntry& refEntry, const BibEntry& bibEntry);
// Empties bibTable and citedKeys.
void resetBibliography();

// Token readers shared with the initialisation file. Those that fill a buffer replace its
// contents and return its length.
void skipWhiteSpace(CharStream& stream);
// Stops before white space, "{", "," or "=", never at "}", ")", "(" or a double quote.
std::size_t readToken(CharStream& stream, std::string& buffer);
std::size_t readToLineEnd(CharStream& stream, std::string& buffer);
// The same without a copy: views of the stream's text, valid while it is unchanged.
std::string_view takeToken(CharStream& stream);
std::string_view takeToLineEnd(CharStream& stream);
// Reads a group whose opening "{" or double quote the caller has consumed; with
// stopAtQuote, a double quote outside inner braces ends it too. closed, when given, tells
// whether the group ended before the stream did.
std::size_t readDelimited(CharStream& stream, std::string& buffer, bool stripBraces,
                          bool stopAtQuote, bool* closed = nullptr);
