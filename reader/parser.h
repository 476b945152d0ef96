// The parser: source lines into the chunk tree, driven by the macro table.
#pragma once

#include <cstddef>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/document.h"

// What the parser reads: the reader's line buffer, which it refills line by line, or the
// fixed text of a custom macro expansion, which ends where that text ends.
struct ParseText {
    std::string& text;
    bool fromReader;
};

// Both the parser and the walk recurse once per nested argument, so arguments deeper
// than this are read as plain text up to their closing brace.
constexpr int maxArgumentDepth = 1000;
// Expansion of custom macros may produce `minimum` bytes of text and copied arguments,
// plus `perSourceByte` times the size of the source, before further expansions are left
// out. The fuzz targets set a smaller budget: the fuzzer breeds inputs that spend all of
// it, and under the sanitizers the full one takes a tenth of a second per input.
struct ExpansionBudget {
    std::size_t minimum = std::size_t{1} << 20;
    std::size_t perSourceByte = 16;
};
extern ExpansionBudget expansionBudget;

struct ParserState {
    int depth = 0;
    // The names of the environments whose bodies or arguments are being read, each with
    // the number of them open; the names are held by the macro table. Any of their ends
    // stops an argument that was opened by no delimiter. Nested environments mostly share
    // a few names, so the list stays short however deep they nest.
    std::vector<std::pair<std::string_view, int>> openEnvironments;
    bool depthReported = false;
    std::size_t expansionWork = 0;
    bool expansionReported = false;
    bool recursionReported = false;
    // For each expansion being read, innermost last, its call and which of the call's
    // arguments ("#0" to "#9") the body has placed: the first placing of an argument is
    // the call's own text, which the budget does not count again. A call that stays in
    // the tree, its name defined only among its arguments, holds that text already: every
    // placing is counted, as all its arguments are marked placed from the start.
    std::vector<std::pair<const DocChunk*, std::uint16_t>> argumentsPlaced;
    bool latex2eHintGiven = false;
    // The characters that "\MakeShortVerb" made delimiters of literal text, as "|" in
    // "|\cite|", and how many there are.
    std::array<bool, 256> shortVerb{};
    int shortVerbCount = 0;
};

extern ParserState parser;
void resetParserState();

// Whether a line begins or ends a verbatim block: "\begin{verbatim}" or "\end{verbatim}"
// at its start, after any spaces and tabs that indent it.
bool beginsVerbatimBlock(std::string_view line);
bool endsVerbatimBlock(std::string_view line);

// Parses the document from reader.lineBuffer on into the root chunk's arguments. An
// unmatched "}" at this level is reported and skipped.
void parseDocument(DocChunk& root);

// pos is just after a backslash. On success it moves past the name (and past
// "begin{...}" for an environment, whose name goes to environment).
const MacroDef* findMacroAt(std::string_view line, std::size_t& pos, std::string_view& environment,
                            bool& braced);
bool matchEnvironmentEnd(std::string_view line, std::size_t& pos, std::string_view environment);
void reportMacroNotFound(std::string_view textAfterBackslash);
