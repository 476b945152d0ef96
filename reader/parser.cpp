#include "reader/parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "reader/accents.h"
#include "reader/custom_macros.h"
#include "reader/messages.h"
#include "reader/name_table.h"
#include "reader/source.h"
#include "reader/text_scan.h"

ParserState parser;

ExpansionBudget expansionBudget;

void resetParserState() {
    // The list of open environments keeps its memory for the next document.
    auto open = std::move(parser.openEnvironments);
    open.clear();
    parser = ParserState{};
    parser.openEnvironments = std::move(open);
}

namespace {

constexpr std::string_view verbatimBeginLine = "\\begin{verbatim}";
constexpr std::string_view verbatimEndLine = "\\end{verbatim}";

// Asked of every line the reader reads, mostly of lines that start with a letter.
bool beginsAfterIndent(std::string_view line, std::string_view what) {
    const char* at = line.data();
    const char* end = at + line.size();
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    return startsWith(std::string_view(at, static_cast<std::size_t>(end - at)), what);
}

// The "Could not find macro: " message shows this much of the source, backslash included.
constexpr std::size_t maxShownMacroText = 20;
constexpr int maxArguments = std::numeric_limits<std::int16_t>::max();

// Characters that end a run of ordinary text inside an argument; the second set adds
// the brackets that close an optional argument.
constexpr StopSet textStops("}\t%\\{$~&#");
constexpr StopSet optionalTextStops("}\t%\\{$~&#])");

class NestingGuard {
public:
    NestingGuard() { ++parser.depth; }
    ~NestingGuard() { --parser.depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const { return parser.depth > maxArgumentDepth; }
};

// Counts an environment as open while its arguments and body are read.
class OpenEnvironment {
public:
    explicit OpenEnvironment(std::string_view name) {
        if (name.empty()) return;
        auto& open = parser.openEnvironments;
        for (std::size_t i = 0; i < open.size(); ++i)
            if (open[i].first == name) {
                slot_ = i;
                ++open[i].second;
                return;
            }
        slot_ = open.size();
        open.emplace_back(name, 1);
    }
    ~OpenEnvironment() {
        auto& open = parser.openEnvironments;
        // Environments close in the reverse order of opening, so a name first opened here
        // is the last in the list when its count drops to zero.
        if (slot_ < open.size() && --open[slot_].second == 0) open.pop_back();
    }
    OpenEnvironment(const OpenEnvironment&) = delete;
    OpenEnvironment& operator=(const OpenEnvironment&) = delete;

private:
    std::size_t slot_ = static_cast<std::size_t>(-1);
};

// Where a macro's arguments are read.
struct Surroundings {
    bool topLevel = false; // the document: an unmatched "}" is reported and skipped
    // The "{" of a brace group has been read: the first argument that no delimiter of its
    // own opens takes the group's "}".
    bool groupOpened = false;
    // Inside an optional argument, whose closing bracket ("]" or ")", as it opened) ends
    // the arguments opened by no delimiter as its "}" would; 0 elsewhere.
    char optionalCloser = 0;
    // Inside a formula, whose closing "$" or "\)" ends the arguments opened by no
    // delimiter: "$\alpha$" is "\alph" and "a", which must not take the text after it.
    bool inMath = false;
    // Inside an argument that the end of a paragraph ends ("\\labelcmpd" read as "\\label"
    // and "cmpd"), whose bound the arguments opened by no delimiter inside it keep: a
    // "\\small" there must not take the rest of the document with it.
    bool inParagraphBound = false;
    // A space or "=" after the name was passed over: a bracket there is text, as in
    // "{\tt [a-z]}", and opens no optional argument.
    bool spaceAfterName = false;
    // The environment's body is a program listing, kept as it stands.
    bool literalBody = false;
    // A \newcommand or macro-file macro: like LaTeX, its braced arguments may start the next line.
    bool argumentsOnNextLines = false;
    // Any other macro that is no font or size declaration: its braced arguments may start
    // the next line too, as in "\subsection[Short]" with "{Long}" below it, but an
    // environment's body stays as it is written.
    bool bracesOnNextLines = false;
    // An argument ended at the end of a paragraph, or with the rest of a word after a name
    // that the table cut inside it, which ends the call: the remaining arguments stay empty.
    bool callEnded = false;
};

// Chunks whose parents are not finished yet: each open argument's children lie at the
// end, above those of the arguments around it, and go into the document side by side
// when the argument ends. Chunks here are named by position, since the list moves as it
// grows.
ChunkStack& openChunks() {
    static ChunkStack chunks;
    return chunks;
}

// Gives the chunk at position parent the chunks above it as its children.
void finishChildren(std::size_t parent) {
    ChunkStack& open = openChunks();
    const std::size_t first = parent + 1;
    open[parent].setChildren({open.data() + first, open.size() - first});
    open.truncate(first);
}

void addChunk(const DocChunk& chunk) { openChunks().push_back(chunk); }

DocChunk& addMacroChunk(std::string_view name, std::int16_t argCount) {
    DocChunk& chunk = openChunks().emplace_back(ChunkKind::Macro);
    chunk.setName(name);
    chunk.argCount = argCount;
    return chunk;
}

void addMacroChunk(const MacroDef& def) {
    DocChunk& chunk = openChunks().emplace_back(ChunkKind::Macro);
    chunk.setName(def);
    chunk.argCount = def.argCount;
}

// The only argument of the open macro at position macro, which reads one.
void addOnlyArgument(std::size_t macro) {
    ChunkStack& open = openChunks();
    DocChunk& arg = open.emplace_back(ChunkKind::Arg);
    arg.shareName(open[macro]);
    arg.argNo = 1;
    arg.argCount = 1;
}

// The argument being read.
struct Scope {
    std::size_t parent; // the argument's position among the open chunks
    ParseText& line;
    std::string_view endEnvironment;
    const DocChunk* callChunk;
    // Opened by a bracket, "[" or "(": the matching one closes it; 0 for none. The other
    // kind is text inside it, as in "\item[(a)]" or "\item[f(x)]".
    char closer = 0;
    bool topLevel = false; // the document: an unmatched "}" is reported and skipped
    // Opened by no delimiter, as the argument of "\footnotemark" or "\em" in
    // "\title{T\footnotemark}" and "\emph{x}": it ends before the "}" that closes the
    // argument around it, which that argument takes, and before the end of any
    // environment around it.
    bool unopened = false;
    char bracketEnds = 0; // unopened inside an optional argument: its closing bracket ends it too
    bool mathEnds = false;    // unopened inside a formula: the formula's end ends it
    // Unopened after a name that the table cut inside a word, as "\title" in "\titleref":
    // the end of the paragraph ends it too.
    bool paragraphEnds = false;
    bool inMath = false;      // a formula opened in this argument is not closed yet
    // The bracket that ends this argument, or 0.
    char closingBracket() const { return closer ? closer : bracketEnds; }
};

// Whether the text after a backslash is the end of one of the environments being read.
bool endsOpenEnvironment(std::string_view text, std::size_t pos) {
    if (!startsWith(textFrom(text, pos), "end{")) return false;
    for (const auto& [name, count] : parser.openEnvironments) {
        std::size_t at = pos;
        if (matchEnvironmentEnd(text, at, name)) return true;
    }
    return false;
}

std::string& pendingText() { return reader.workBuffer; }

void addText(std::string_view value) { openChunks().emplace_back(ChunkKind::Text).setValue(value); }

void flush() {
    std::string& pending = pendingText();
    if (pending.empty()) return;
    addText(pending);
    pending.clear();
}

void appendSpecial(std::string_view name) { (void)addMacroChunk(name, 0); }

bool nextLine(ParseText& line) {
    if (!line.fromReader || sourceEnded()) return false;
    (void)readLine(line.text);
    return true;
}

std::size_t expansionAllowance() {
    return expansionBudget.minimum + expansionBudget.perSourceByte * reader.bytesRead;
}

// Charges work to the expansion budget; false (reported once) when the budget is spent.
bool chargeExpansion(std::size_t work) {
    parser.expansionWork += work;
    if (parser.expansionWork <= expansionAllowance()) return true;
    if (!parser.expansionReported) {
        reportError("Custom macros expand to too much text; further expansions are left out.");
        parser.expansionReported = true;
    }
    return false;
}

std::size_t chunkSize(const DocChunk& chunk) {
    std::size_t size = 0;
    // Kept from call to call: every parameter of every expansion is measured.
    static std::vector<const DocChunk*> pending;
    pending.assign(1, &chunk);
    while (!pending.empty()) {
        const DocChunk* c = pending.back();
        pending.pop_back();
        size += 1 + c->value().size();
        for (const DocChunk* child : c->children()) pending.push_back(child);
    }
    return size;
}

// The source text from pos up to the end of the environment, which pos is moved past,
// as it stands: for bodies that LaTeX itself reads without looking at commands.
std::string textUpToEnd(ParseText& line, std::size_t& pos, std::string_view environment) {
    const std::string end = "\\end{" + std::string(environment) + "}";
    std::string body;
    for (;;) {
        std::string_view text = line.text;
        pos = std::min(pos, text.size());
        const std::size_t at = text.find(end, pos);
        if (at != std::string_view::npos) {
            body.append(text.substr(pos, at - pos));
            pos = at + 1;
            (void)matchEnvironmentEnd(text, pos, environment);
            return body;
        }
        body.append(text.substr(pos));
        pos = text.size();
        if (!nextLine(line)) return body;
        pos = 0;
    }
}

// Environments of common classes and packages whose body LaTeX reads as it stands, as
// a program listing: once the macro file defines one, its body is kept literally.
bool listsProgram(std::string_view environment) {
    static constexpr std::string_view names[] = {"lstlisting", "minted",     "lcode",
                                                 "Verbatim",   "Verbatim*",  "BVerbatim",
                                                 "LVerbatim"};
    return std::find(std::begin(names), std::end(names), environment) != std::end(names);
}

std::size_t parseArgumentAt(std::size_t parent, ParseText& line, std::size_t pos,
                            std::string_view endEnvironment, bool braced, const DocChunk* callChunk,
                            Surroundings& where);
std::size_t readContent(Scope& scope, std::size_t pos);
void readOpenedSoloBlock(Scope& scope, std::size_t& pos);

// A name alone at the end of its line, with its braced arguments on the next line, as
// LaTeX reads it ("\svnidlong" and then "{...}{...}"): the line end and the indent go, so
// that the brace opens the argument instead of an unopened one taking the rest of the
// document. Any other next line is kept behind the line end, as if read later.
void joinArgumentsOnNextLine(ParseText& line, std::size_t pos) {
    if (pos + 1 != line.text.size() || line.text[pos] != '\n') return;
    // Kept from call to call, as the line buffer is.
    static std::string before;
    before.assign(line.text, 0, pos);
    if (!nextLine(line)) return;
    const std::size_t brace = line.text.find_first_not_of(" \t");
    if (charAt(line.text, brace) == '{') {
        line.text.replace(0, brace, before);
    } else {
        before += '\n';
        line.text.insert(0, before);
    }
}

// Reads the arguments of the open chunk at position macro, which ends up with them as
// its children.
std::size_t parseArgumentsAt(std::size_t macro, int argCount, ParseText& line, std::size_t pos,
                             std::string_view endEnvironment, bool braced, const DocChunk* callChunk,
                             Surroundings& where) {
    ChunkStack& open = openChunks();
    // In a formula a bracket after a symbol is the formula's own, as in "[0,\infty[" or
    // "x \in [0,1]": only a macro that takes arguments has an optional one there.
    const bool leadingOptional =
        charAt(line.text, pos) == '[' && !where.spaceAfterName && !(argCount == 0 && where.inMath);
    if (leadingOptional) ++argCount;
    const bool groupWasOpen = where.groupOpened;
    int count = 0;
    for (int i = 0; i < argCount && count < maxArguments;) {
        ++count;
        const std::size_t chunk = open.size();
        DocChunk& arg = open.emplace_back(ChunkKind::Arg);
        arg.shareName(open[macro]);
        arg.argNo = static_cast<std::int16_t>(count);
        // Only the last argument of an environment is its body: the ones before it, such as
        // the column specification of "tabular", end at their own brackets, also together
        // (\begin{tabular}[t]{ll}, \begin{tabularx}{\textwidth}{lX}). Read up to the
        // environment's end, the first would leave the others to read on past it.
        const bool ownDelimiters = i < argCount - 1;
        std::string_view environment = ownDelimiters ? std::string_view{} : endEnvironment;
        // Once an argument has taken a group's "}", the group is closed and the remaining
        // arguments stay empty: "{\setcounter}" must not read on past it.
        if (where.literalBody && i == argCount - 1 && !endEnvironment.empty())
            addText(textUpToEnd(line, pos, endEnvironment));
        else if (!(groupWasOpen && !where.groupOpened) && !where.callEnded) {
            if (where.argumentsOnNextLines || (where.bracesOnNextLines && environment.empty()))
                joinArgumentsOnNextLine(line, pos);
            pos = parseArgumentAt(chunk, line, pos, environment, braced, callChunk, where);
        }
        finishChildren(chunk);
        if (!(open[chunk].optional && i > 0)) ++i;
    }
    open[macro].argCount = static_cast<std::int16_t>(count);
    for (std::size_t a = macro + 1; a < open.size(); ++a) open[a].argCount = open[macro].argCount;
    finishChildren(macro);
    return pos;
}

// False when no delimiter opens the argument.
bool openArgument(Scope& scope, std::size_t& pos) {
    std::string_view text = scope.line.text;
    if (pos == 0 || text[pos - 1] == ' ') return false;
    char c = charAt(text, pos);
    if (c == '{') {
        ++pos;
    } else if (c == '[' || c == '(') {
        openChunks()[scope.parent].optional = true;
        scope.closer = c == '[' ? ']' : ')';
        ++pos;
    } else if (pos > 1 && (c == '\t' || !textStops.contains(c)) &&
               (charAt(text, pos + 1) == '[' || charAt(text, pos + 1) == '(')) {
        // The character passed over separates the name from its bracket, as a line end
        // does; a brace, a backslash or a special character keeps its meaning: in
        // "{\section}[block]" the "}" closes the group.
        openChunks()[scope.parent].optional = true;
        scope.closer = charAt(text, pos + 1) == '[' ? ']' : ')';
        pos += 2;
    } else {
        return false;
    }
    return true;
}

std::size_t readBareWord(Scope& scope, std::size_t pos, bool inOptional) {
    std::string_view text = scope.line.text;
    // Besides the stops of a word, a brace, a backslash or a comment ends it too, so that
    // "{\large\bf Title}" and "\parindent 0pt\par" keep their structure; in an optional
    // argument, so does the bracket that closes it ("\item[\tt name] text").
    std::size_t end = std::min(text.find_first_of(inOptional ? "\r \n({}\\%]" : "\r \n({}\\%", pos), text.size());
    if (end > pos) addText(text.substr(pos, end - pos));
    return end;
}

// Source text kept as it stands: braces and backslashes become the chunks of "\{", "\}"
// and "\backslash", which every writer writes as those characters, so that none of them
// reaches a writer as its own markup.
void appendLiteral(char c) {
    if (c != '{' && c != '}' && c != '\\') {
        pendingText() += c;
        return;
    }
    flush();
    appendSpecial(c == '{' ? "{" : c == '}' ? "}" : "backslash");
}

// Past the nesting bound: the rest of the argument is kept as literal text up to its
// closing brace, without descending any further.
std::size_t skimArgument(Scope& scope, std::size_t pos) {
    if (!parser.depthReported) {
        reportError("Groups and arguments nested too deeply; text more than " +
                    std::to_string(maxArgumentDepth) + " levels deep is kept as plain text.");
        parser.depthReported = true;
    }
    int level = 0;
    for (;;) {
        std::string_view text = scope.line.text;
        if (pos >= text.size()) {
            if (!nextLine(scope.line)) break;
            pos = 0;
            continue;
        }
        char c = text[pos];
        if (c == '\\') {
            std::size_t after = pos + 1;
            if (level == 0 && !scope.endEnvironment.empty() &&
                matchEnvironmentEnd(text, after, scope.endEnvironment)) {
                flush();
                return after;
            }
            if (level == 0 && scope.unopened && endsOpenEnvironment(text, after)) {
                flush();
                return pos;
            }
            // The character after a backslash neither opens nor closes anything.
            appendLiteral(c);
            if (after < text.size()) appendLiteral(text[after++]);
            pos = after;
            continue;
        }
        bool closes = c == '}' || (c != 0 && c == scope.closingBracket());
        if (closes && level == 0) {
            flush();
            return scope.unopened ? pos : pos + 1;
        }
        if (c == '{') ++level;
        if (c == '}') --level;
        appendLiteral(c);
        ++pos;
    }
    flush();
    return pos;
}

// Macros whose argument is a length. Written without braces, as in "\vskip-2\baselineskip"
// or "\parindent0pt", it is one length, as TeX reads it, and not the rest of the text.
bool takesLength(std::string_view name) {
    static const NameTable<bool> names = {
        {"baselineskip", true}, {"columnsep", true},  {"evensidemargin", true}, {"footheight", true},
        {"footskip", true},     {"headheight", true}, {"hskip", true},          {"hskip*", true},
        {"hspace", true},       {"hspace*", true},    {"marginparwidth", true}, {"oddsidemargin", true},
        {"parindent", true},    {"parskip", true},    {"textheight", true},     {"textwidth", true},
        {"topmargin", true},    {"topskip", true},    {"vskip", true},          {"vskip*", true},
        {"vspace", true},       {"vspace*", true}};
    return names.find(name) != nullptr;
}


std::size_t skipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    return pos;
}

// Whether the text at pos is "\\par", which a blank line also becomes.
bool endsParagraph(std::string_view text, std::size_t pos) {
    return startsWith(textFrom(text, pos), "\\par") && !isLetter(charAt(text, pos + 4));
}

// One dimension from pos: signs, then a number with a unit, a number before a length
// macro, or a length macro alone. Returns pos when there is none.
std::size_t dimensionEnd(std::string_view text, std::size_t pos) {
    std::size_t at = pos;
    while (at < text.size() && (text[at] == '+' || text[at] == '-' || text[at] == ' ' || text[at] == '\t'))
        ++at;
    const std::size_t digits = at;
    while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                                text[at] == ','))
        ++at;
    const bool number = at > digits;
    const std::size_t unit = skipBlanks(text, at);
    if (charAt(text, unit) == '\\' && isLetter(charAt(text, unit + 1))) {
        // A length such as "\baselineskip" or one the table does not know ("\linewidth");
        // any other macro ("\par" of a blank line, "\noindent") is no part of it.
        const MacroDef* def = findMacroPrefix(textFrom(text, unit + 1));
        if (def && !takesLength(def->name)) return number ? at : pos;
        std::size_t end = unit + 1;
        while (end < text.size() && (isLetter(text[end]) || text[end] == '@')) ++end;
        return end;
    }
    if (!number) return pos;
    std::size_t word = unit;
    if (startsWith(textFrom(text, word), "true")) word += 4;
    if (startsWith(textFrom(text, word), "fil")) {
        std::size_t end = word + 3;
        for (int more = 0; more < 2 && charAt(text, end) == 'l'; ++more) ++end;
        return end;
    }
    static constexpr std::string_view units[] = {"pt", "pc", "in", "bp", "cm", "mm", "dd",
                                                 "cc", "sp", "em", "ex", "mu", "px"};
    for (std::string_view u : units)
        if (startsWith(textFrom(text, word), u)) return word + u.size();
    return at;
}

// The end of a length from pos, with its "plus" and "minus" parts; pos when none is there.
std::size_t lengthEnd(std::string_view text, std::size_t pos) {
    std::size_t end = dimensionEnd(text, pos);
    if (end == pos) return pos;
    for (std::string_view part : {std::string_view("plus"), std::string_view("minus")}) {
        const std::size_t keyword = skipBlanks(text, end);
        if (!startsWith(textFrom(text, keyword), part)) continue;
        const std::size_t after = dimensionEnd(text, keyword + part.size());
        if (after > keyword + part.size()) end = after;
    }
    return end;
}

// The text from pos to end as the content of the argument, read as its braced form would
// be: a length written without braces ("\\vskip-2\\baselineskip"), or an argument of one
// token ("\\cite|" takes "|", "\\let\\sectionmark\\@gobble" gives \\sectionmark "\\@gobble")
// instead of the rest of the document, which a handler that drops its argument would drop
// with it.
std::size_t readAsBraced(Scope& scope, std::size_t pos, std::size_t end) {
    std::string part(scope.line.text.substr(pos, end - pos));
    ParseText partText{part, false};
    Scope inner{scope.parent, partText, {}, scope.callChunk};
    (void)readContent(inner, 0);
    return end;
}

// A length written without braces is one length.
std::size_t readUnbracedLength(Scope& scope, std::size_t pos) {
    const std::size_t end = lengthEnd(scope.line.text, pos);
    return end == pos ? pos : readAsBraced(scope, pos, end);
}

// A font or size declaration sets the rest of its group, as "\\bf" does, so its argument
// runs on when no delimiter opens it; by the names LaTeX gives them, those of a macro file
// ("\\bfseries", "\\footnotesize") included.
bool declaresStyle(std::string_view name) {
    static const NameTable<bool> names = {
        {"bf", true},    {"em", true},   {"it", true},    {"rm", true},    {"sc", true},   {"sf", true},
        {"sl", true},    {"tt", true},   {"small", true}, {"tiny", true},  {"large", true}, {"Large", true},
        {"LARGE", true}, {"huge", true}, {"Huge", true},  {"HUGE", true},  {"normalfont", true}};
    if (names.find(name)) return true;
    // "\\fontsize", with its two arguments, sets nothing by itself.
    const MacroDef* def = findMacro(name);
    if (!def || def->argCount != 1) return false;
    static constexpr std::string_view suffixes[] = {"series", "shape", "family", "size"};
    for (std::string_view suffix : suffixes)
        if (name.size() > suffix.size() && textFrom(name, name.size() - suffix.size()) == suffix)
            return true;
    return false;
}

// The same for a macro of the table, asked for every call of it.
bool declaresStyle(const MacroDef& def) {
    if (def.declaresStyle < 0) def.declaresStyle = declaresStyle(def.name) ? 1 : 0;
    return def.declaresStyle == 1;
}

// As TeX does, passes over blanks before an argument's brace ("\\setcounter{a} {1}"), and
// over a comment that hides the line end before a brace on the next line ("\\foo{a}%" and
// then "{b}"); true with pos past the brace when there is one.
bool openAfterBlanks(ParseText& line, std::size_t& pos) {
    std::size_t at = skipBlanks(line.text, pos);
    if (charAt(line.text, at) == '%' && line.text.find('\n', at) + 1 == line.text.size()) {
        std::string whole = line.text;
        if (!nextLine(line)) return false;
        const std::size_t brace = line.text.find_first_not_of(" \t");
        if (charAt(line.text, brace) != '{') {
            line.text.insert(0, whole);
            return false;
        }
        line.text.replace(0, brace, whole, 0, at);
    } else if (at == pos || charAt(line.text, at) != '{') {
        return false;
    }
    pos = at + 1;
    return true;
}

// Whether an argument that no delimiter opens is read as TeX reads it, one token or none:
// every macro but those that set a style and those that take a length.
bool takesOneToken(std::string_view name) { return !declaresStyle(name) && !takesLength(name); }

// The end of the one token that TeX takes as an argument no delimiter opens: a control
// sequence or one character (a whole UTF-8 sequence). pos when the text there is no such
// token: a space, the end of the line, a brace, bracket or special character, or the end
// of an environment being read.
std::size_t argumentTokenEnd(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '\\') {
        if (endsOpenEnvironment(text, pos + 1)) return pos;
        std::size_t end = pos + 1;
        while (end < text.size() && (isLetter(text[end]) || text[end] == '@')) ++end;
        if (end == pos + 1 && end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        return end == pos + 1 ? pos : end;
    }
    if (c < 0x80) {
        static constexpr std::string_view notTokens = " \t\r\n{}[]()%$&#";
        return c < 0x20 || c == 0x7f || notTokens.find(static_cast<char>(c)) != std::string_view::npos
                   ? pos
                   : pos + 1;
    }
    if (c < 0xC0) return pos;
    std::size_t end = pos + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end;
}

// Documentation commands whose argument names a command, as "\cmd{\section}" and
// "\DescribeMacro\title" do: the name is written with its backslash. Read as LaTeX, the
// command ran instead, and vanished or made a heading, a title or a page break there.
bool namesCommand(std::string_view name) { return name == "cmd" || name == "DescribeMacro"; }

// Past "{\name}", "{\name*}" or "\name" at pos, a control word alone; pos when the text
// there is none.
std::size_t commandNameEnd(std::string_view text, std::size_t pos) {
    const bool braced = charAt(text, pos) == '{';
    const std::size_t backslash = braced ? pos + 1 : pos;
    if (charAt(text, backslash) != '\\') return pos;
    std::size_t end = backslash + 1;
    while (isLetter(charAt(text, end)) || charAt(text, end) == '@') ++end;
    if (end == backslash + 1) return pos;
    if (!braced) return end;
    if (charAt(text, end) == '*') ++end;
    return charAt(text, end) == '}' ? end + 1 : pos;
}

std::size_t parseArgumentAt(std::size_t parent, ParseText& line, std::size_t pos,
                            std::string_view endEnvironment, bool braced, const DocChunk* callChunk,
                            Surroundings& where) {
    NestingGuard guard;
    Scope scope{parent, line, endEnvironment, callChunk};
    scope.topLevel = where.topLevel;
    const std::string_view name = openChunks()[parent].name();
    if (endEnvironment.empty() && braced && namesCommand(name)) {
        if (const std::size_t end = commandNameEnd(line.text, pos); end != pos) {
            const std::size_t start = charAt(line.text, pos) == '{' ? pos + 2 : pos + 1;
            appendSpecial("backslash");
            addText(std::string_view(line.text).substr(start, (charAt(line.text, pos) == '{' ? end - 1 : end) - start));
            return end;
        }
    }
    // Asked up to three times below, and each answer costs lookups of the name.
    int oneTokenAnswer = -1;
    const auto oneToken = [&] {
        if (oneTokenAnswer < 0) oneTokenAnswer = takesOneToken(name) ? 1 : 0;
        return oneTokenAnswer == 1;
    };
    bool cutInWord = false;
    // A brace after the blanks that follow the name opens the argument, as in TeX:
    // "\\section {Intro}" is the heading "Intro", not an empty word before a group.
    bool opened = false;
    if (!braced && oneToken()) {
        const std::size_t brace = skipBlanks(line.text, pos);
        if (charAt(line.text, brace) == '{') {
            pos = brace + 1;
            braced = opened = true;
        }
    }
    if (!opened && endEnvironment.empty() && !openArgument(scope, pos) && braced && !where.topLevel) {
        if (where.groupOpened) {
            where.groupOpened = false;
        } else if (oneToken() && openAfterBlanks(line, pos)) {
        } else {
            scope.unopened = true;
            scope.bracketEnds = where.optionalCloser;
            scope.mathEnds = where.inMath;
            cutInWord = pos > 0 && isLetter(line.text[pos - 1]) && isLetter(charAt(line.text, pos));
            scope.paragraphEnds = cutInWord || where.inParagraphBound;
        }
    }
    if (!braced) return readBareWord(scope, pos, where.optionalCloser == ']');
    if (guard.tooDeep()) return skimArgument(scope, pos);
    if (scope.unopened && takesLength(name)) return readUnbracedLength(scope, pos);
    if (cutInWord && oneToken()) {
        // TeX reads the whole word as the name of another macro, whose arguments are not
        // known: the letters are all that this one takes ("\labelsep" is "\label" and
        // "sep"). Before, the argument ran to the end of the paragraph, and "\refname" took
        // a bibliography begun in it into a reference, which drops its argument. A font
        // or size declaration still sets the paragraph.
        std::size_t end = pos;
        while (isLetter(charAt(line.text, end))) ++end;
        where.callEnded = true;
        return readAsBraced(scope, pos, end);
    }
    if (scope.unopened && !cutInWord && oneToken()) {
        const std::size_t end = argumentTokenEnd(line.text, pos);
        if (end > pos) return readAsBraced(scope, pos, end);
        // No token: the argument is empty, and what follows is the text after the macro.
        return pos;
    }
    pos = readContent(scope, pos);
    if (scope.paragraphEnds && endsParagraph(line.text, pos)) where.callEnded = true;
    return pos;
}

// The content of an argument whose opening brace has already been read.
std::size_t readOpenedArgument(std::size_t arg, ParseText& line, std::size_t pos,
                               const DocChunk* callChunk) {
    NestingGuard guard;
    Scope scope{arg, line, {}, callChunk};
    if (guard.tooDeep()) return skimArgument(scope, pos);
    return readContent(scope, pos);
}

// A macro chunk with one argument that holds text as it stands, which nothing reads.
void addLiteral(std::string_view name, std::string_view text) {
    const std::size_t macro = openChunks().size();
    (void)addMacroChunk(name, 1);
    addOnlyArgument(macro);
    addText(text);
    finishChildren(macro + 1);
    finishChildren(macro);
}

bool onlyBlanks(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The text after the bound that begins the line, maybe after an indent.
std::string_view afterBound(std::string_view line, std::string_view bound) {
    return textFrom(line, line.find(bound) + bound.size());
}

// The line in the buffer begins a verbatim block. Text written after "\begin{verbatim}" is
// the block's first line, and what follows "\end{verbatim}" on its line, such as the "}"
// of "{\small" or the end of a minipage, is read on, as LaTeX does.
void readVerbatimBlock(Scope& scope) {
    flush();
    std::string& pending = pendingText();
    std::string& line = scope.line.text;
    if (const std::string_view first = afterBound(line, verbatimBeginLine); !onlyBlanks(first)) pending += first;
    for (;;) {
        if (sourceEnded()) {
            line.clear();
            break;
        }
        (void)readLine(line);
        if (line.empty() && sourceEnded()) break;
        if (endsVerbatimBlock(line)) {
            if (const std::string_view rest = afterBound(line, verbatimEndLine); !onlyBlanks(rest))
                line.erase(0, line.size() - rest.size());
            else if (sourceEnded())
                line.clear();
            else
                (void)readLine(line);
            break;
        }
        pending += line;
    }
    addLiteral("verbatim", pending);
    pending.clear();
}

// A verbatim environment that no block begins, as in "{\small\begin{verbatim}" or one on a
// single line: its body is the text up to "\end{verbatim}" as it stands, less a line end
// right after the begin. Read as LaTeX, its commands vanished, a "%" took the rest of a line
// and its braces closed groups around it.
void readVerbatimEnvironment(Scope& scope, std::size_t& pos, std::string_view environment) {
    // The line reader leaves the body's blank lines and directives as they are.
    reader.inVerbatim = true;
    const std::string body = textUpToEnd(scope.line, pos, environment);
    reader.inVerbatim = false;
    std::string_view text = body;
    if (startsWith(text, "\r")) text.remove_prefix(1);
    if (startsWith(text, "\n")) text.remove_prefix(1);
    addLiteral("verbatim", text);
}

bool hasOptionalArgument(const DocChunk& call) {
    for (const auto& arg : call.children())
        if (arg->optional) return true;
    return false;
}

void appendWithDefault(std::string& out, std::string_view body, std::string_view value) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '#' && charAt(body, i + 1) == '0') {
            out += value;
            ++i;
        } else {
            out += body[i];
        }
    }
}

// The text of an expansion being read. Each level of nesting keeps its buffer for the
// next expansion at that level, as a document may call a macro on every line; one that
// grew past keptBytes gives its memory back.
class ExpansionText {
public:
    ExpansionText() : text_(level()) { text_.clear(); }
    ~ExpansionText() {
        --depth_;
        if (text_.capacity() > keptBytes) std::string().swap(text_);
    }
    ExpansionText(const ExpansionText&) = delete;
    ExpansionText& operator=(const ExpansionText&) = delete;
    std::string& text() { return text_; }

private:
    static std::string& level() {
        if (depth_ == texts_.size()) texts_.emplace_back();
        return texts_[depth_++];
    }

    std::string& text_;
    static constexpr std::size_t keptBytes = std::size_t{1} << 16;
    // A deque, so that a deeper level's buffer never moves those being read.
    static inline std::deque<std::string> texts_;
    static inline std::size_t depth_ = 0;
};

// Marks a macro as being expanded, and opens the record of the arguments its body places.
class ExpandingMark {
public:
    ExpandingMark(const CustomMacro& custom, const DocChunk& call, bool callKept) : custom_(custom) {
        custom_.expanding = true;
        parser.argumentsPlaced.emplace_back(&call, callKept ? allArguments : 0);
    }
    ~ExpandingMark() {
        custom_.expanding = false;
        parser.argumentsPlaced.pop_back();
    }
    ExpandingMark(const ExpandingMark&) = delete;
    ExpandingMark& operator=(const ExpandingMark&) = delete;

    static constexpr std::uint16_t allArguments = 0x3ff;

private:
    const CustomMacro& custom_;
};

// The argument chunk that "#n" names at a call: 0 is the optional argument, 1 to 9 the
// mandatory ones as the definition counts them.
const DocChunk* callArgument(const DocChunk& call, int n) {
    for (const auto& arg : call.children()) {
        if (n == 0) {
            if (arg->optional) return arg;
            continue;
        }
        if (!arg->optional && --n == 0) return arg;
    }
    return nullptr;
}

// Past the budget, a call still keeps the text it was given: each argument that its body
// names, once, in order, without the body's own text.
void placeArgumentsOnce(std::string_view body, const DocChunk& call) {
    std::uint16_t named = 0;
    for (std::size_t i = 0; i + 1 < body.size(); ++i)
        if (body[i] == '#' && body[i + 1] >= '0' && body[i + 1] <= '9')
            named = static_cast<std::uint16_t>(named | (1u << (body[++i] - '0')));
    for (int n = 0; n <= 9; ++n)
        if ((named & (1u << n)) != 0)
            if (const DocChunk* arg = callArgument(call, n)) addChunk(copyChunk(*arg));
}

// Whether the expansion of call placed its argument n already; records that it has now.
bool placedBefore(const DocChunk& call, int n) {
    auto& placed = parser.argumentsPlaced;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (it->first != &call) continue;
        const auto bit = static_cast<std::uint16_t>(1u << n);
        const bool before = (it->second & bit) != 0;
        it->second = static_cast<std::uint16_t>(it->second | bit);
        return before;
    }
    return true;
}

void expandCustomMacro(Scope& scope, const CustomMacro& custom, const DocChunk& call, bool callKept) {
    if (!custom.body) return;
    // Documents' TeX code recurses under conditionals that the converter does not weigh;
    // expanded again and again, such a call would spend the budget of the whole document.
    if (custom.expanding) {
        if (!parser.recursionReported) {
            reportErrorJoined({"Macro \\", custom.name, " calls itself; the inner calls are left out."});
            parser.recursionReported = true;
        }
        return;
    }
    const ExpandingMark mark(custom, call, callKept);
    ExpansionText expansion;
    std::string& body = expansion.text();
    // Without an optional argument at the call, its default stands in the body for "#0".
    if (custom.optionalDefault && !hasOptionalArgument(call))
        appendWithDefault(body, *custom.body, *custom.optionalDefault);
    else
        body += *custom.body;
    body += '}';
    if (!chargeExpansion(body.size())) {
        // A call that stays in the tree keeps its arguments there.
        if (!callKept) placeArgumentsOnce(*custom.body, call);
        return;
    }
    ParseText text{body, false};
    // The added "}" closes the expansion.
    Surroundings where{.groupOpened = true};
    (void)parseArgumentAt(scope.parent, text, 0, {}, true, &call, where);
}

// The body of a comment environment: everything up to the first end of it, kept as
// one text that nothing reads. Code quoted in a comment, such as a "\begin{document}" line,
// must not open environments that run on past it and take the document with them.
void readCommentBody(Scope& scope, std::size_t& pos) {
    addLiteral("comment", textUpToEnd(scope.line, pos, "comment"));
}

void readGroupRest(Scope& scope, std::size_t& pos);


// Reads a known macro and its arguments; pos is just past its name. In a group the
// arguments are plain braced ones, whatever followed the name.
void readMacro(Scope& scope, std::size_t& pos, const MacroDef& def, std::string_view environment,
               bool braced, bool inGroup) {
    // A custom macro is replaced by its expansion; its own chunk only holds the arguments,
    // and is taken off the open chunks once they are read.
    if (environment == "comment" && !findCustomMacro(def.name)) {
        readCommentBody(scope, pos);
        return;
    }
    if ((environment == "verbatim" || environment == "verbatim*") && !findCustomMacro(def.name)) {
        readVerbatimEnvironment(scope, pos, environment);
        return;
    }
    const CustomMacro* custom = findCustomMacro(def.name);
    const bool detached = custom != nullptr;
    const std::size_t macro = openChunks().size();
    addMacroChunk(def);
    std::string_view text = scope.line.text;
    if (!inGroup && (!environment.empty() || std::string_view(def.name) == "\\") && charAt(text, pos) == '\r') {
        ++pos;
        if (charAt(text, pos) == '\n') ++pos;
    }
    const std::string_view argEnvironment = inGroup ? std::string_view{} : environment;
    OpenEnvironment open(argEnvironment);
    Surroundings where{.groupOpened = inGroup,
                       .optionalCloser = scope.closingBracket(),
                       .inMath = scope.inMath || scope.mathEnds,
                       .inParagraphBound = scope.paragraphEnds,
                       .spaceAfterName = inGroup && !braced,
                       .literalBody = custom && listsProgram(argEnvironment),
                       .argumentsOnNextLines = custom && !inGroup,
                       .bracesOnNextLines = !custom && !inGroup && !declaresStyle(def)};
    pos = parseArgumentsAt(macro, def.argCount, scope.line, pos, argEnvironment, inGroup || braced,
                           scope.callChunk, where);
    // The expansion adds open chunks, which may move them.
    const DocChunk call = openChunks()[macro];
    if (detached) openChunks().pop_back();
    // A \newcommand among the arguments may have defined the name meanwhile.
    if (!custom) custom = findCustomMacro(def.name);
    if (custom) expandCustomMacro(scope, *custom, call, !detached);
    // The expansion holds copies of what it used of the call's arguments.
    if (detached) dropChunksBelow(call);
    // Its own delimiters closed every argument, as in "{\mbox{x} y}": the rest of the group
    // is a block of its own, and the group's "}" stays with it instead of closing the
    // argument around the group.
    if (inGroup && where.groupOpened) readGroupRest(scope, pos);
}

// "\verb|text|" and "\verb*|text|": the text up to the next delimiter on the same line is
// literal, written as it stands, spaces included. False, with nothing read, when no
// delimiter follows or the line holds no second one.
bool readVerb(Scope& scope, std::size_t& pos) {
    std::string_view text = scope.line.text;
    std::size_t open = charAt(text, pos) == '*' ? pos + 1 : pos;
    if (open >= text.size()) return false;
    const char delimiter = text[open];
    if (std::isalpha(static_cast<unsigned char>(delimiter)) || delimiter == ' ' || delimiter == '\t' ||
        delimiter == '\n' || delimiter == '\r')
        return false;
    const std::size_t lineEnd = std::min(text.find_first_of("\n\r", open + 1), text.size());
    const std::size_t close = text.find(delimiter, open + 1);
    if (close >= lineEnd) return false;
    addLiteral("verb", text.substr(open + 1, close - open - 1));
    pos = close + 1;
    return true;
}

// Returns true when the backslash began the end of the environment being read.
// A character that "\MakeShortVerb" may make a delimiter: one that the text reader takes
// as ordinary text, not a letter, digit or blank, and not the star of "\verb*".
bool canDelimitShortVerb(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > ' ' && u < 0x7f && !std::isalnum(u) && c != '*' && !textStops.contains(c) &&
           !optionalTextStops.contains(c);
}

// "\MakeShortVerb{\|}" makes "|...|" read as "\verb|...|" from there on, as LaTeX's shortvrb
// package does, and "\DeleteShortVerb{\|}" ends that; the starred form is read alike. pos is
// just past the backslash, and moves past the declaration when there is one.
bool readShortVerbDeclaration(std::string_view text, std::size_t& pos) {
    constexpr std::string_view make = "MakeShortVerb", remove = "DeleteShortVerb";
    const bool making = startsWith(textFrom(text, pos), make);
    if (!making && !startsWith(textFrom(text, pos), remove)) return false;
    std::size_t at = pos + (making ? make.size() : remove.size());
    if (charAt(text, at) == '*') ++at;
    const bool braced = charAt(text, at) == '{';
    if (braced) ++at;
    if (charAt(text, at) != '\\' || !canDelimitShortVerb(charAt(text, at + 1))) return false;
    const auto c = static_cast<unsigned char>(text[at + 1]);
    at += 2;
    if (braced && charAt(text, at++) != '}') return false;
    if (parser.shortVerb[c] != making) parser.shortVerbCount += making ? 1 : -1;
    parser.shortVerb[c] = making;
    pos = at;
    return true;
}

struct Definer;

// The control words that the parser reads itself before it asks the macro table.
enum class WordRole : std::uint8_t { Definition, ShortVerb, Silent, Register, FalseBranch, InlineCode };
struct ParserWord {
    WordRole role;
    const Definer* definer; // for a definition
};
const ParserWord* findParserWord(std::string_view word);
void readDefinitionBy(ParseText& line, std::size_t& pos, const Definer& definer);

void skipFalseBranch(Scope& scope, std::size_t& pos);
bool readInlineCode(Scope& scope, std::size_t& pos, std::string_view word);

// Reads over one of TeX's commands that print nothing, the word at pos ending at end;
// false when a macro of that name is known.
bool readOverPrimitive(std::string_view text, std::size_t& pos, std::size_t end, WordRole role);

bool readBackslash(Scope& scope, std::size_t& pos) {
    std::string_view text = scope.line.text;
    if (!scope.endEnvironment.empty() && matchEnvironmentEnd(text, pos, scope.endEnvironment))
        return true;
    // The name is scanned and looked up once for all of the parser's own words.
    const std::string_view word = controlWordAt(text, pos);
    if (word.empty()) {
        if (readAccent(text, pos, pendingText(), false)) return false;
    } else if (const ParserWord* known = findParserWord(word)) {
        switch (known->role) {
        case WordRole::Definition:
            pos += word.size();
            readDefinitionBy(scope.line, pos, *known->definer);
            return false;
        case WordRole::ShortVerb:
            if (readShortVerbDeclaration(text, pos)) return false;
            break;
        case WordRole::InlineCode:
            if (!findMacro(word) && readInlineCode(scope, pos, word)) return false;
            break;
        case WordRole::FalseBranch:
            if (findMacro(word)) break;
            pos += word.size();
            skipFalseBranch(scope, pos);
            return false;
        case WordRole::Silent:
        case WordRole::Register:
            if (readOverPrimitive(text, pos, pos + word.size(), known->role)) return false;
            break;
        }
    }
    std::string_view environment;
    bool braced = true;
    const MacroDef* def = findMacroAt(text, pos, environment, braced);
    if (!def) {
        if (readAccent(text, pos, pendingText(), true)) return false;
        reportMacroNotFound(textFrom(text, pos));
        return false;
    }
    if (std::string_view(def->name) == "verb" && readVerb(scope, pos)) return false;
    readMacro(scope, pos, *def, environment, braced, false);
    return false;
}

// A solo block whose argument is the group's content, the group's "{" already read.
void readOpenedSoloBlock(Scope& scope, std::size_t& pos) {
    const MacroDef& solo = *soloBlockDef();
    const std::size_t block = openChunks().size();
    addMacroChunk(solo);
    addOnlyArgument(block);
    pos = readOpenedArgument(block + 1, scope.line, pos, scope.callChunk);
    finishChildren(block + 1);
    finishChildren(block);
}

// What is left of a group after the macro it began with: a block of its own, or, when
// only the group's "}" is left, just that brace.
void readGroupRest(Scope& scope, std::size_t& pos) {
    if (charAt(scope.line.text, pos) == '}')
        ++pos;
    else
        readOpenedSoloBlock(scope, pos);
}

// pos is just past a "{" that a backslash follows.
void readGroup(Scope& scope, std::size_t& pos) {
    std::string_view text = scope.line.text;
    std::size_t afterName = pos + 1;
    std::string_view environment;
    bool braced = true;
    const MacroDef* def = findMacroAt(text, afterName, environment, braced);
    // "{\verb[x[}" is literal text in a group, read as the group's content.
    if (def && (def->argCount > 0 || charAt(text, afterName) == '[') && std::string_view(def->name) != "verb") {
        pos = afterName;
        // An environment in a group is read as anywhere else, up to its end; the rest of
        // the group follows it as a block of its own.
        const bool inGroup = environment.empty();
        readMacro(scope, pos, *def, environment, braced, inGroup);
        if (!inGroup) readGroupRest(scope, pos);
        return;
    }
    // With an unknown macro, or one that reads no argument, nothing would take the
    // group's closing brace, and it would close the enclosing argument: the group
    // becomes a solo block instead.
    readOpenedSoloBlock(scope, pos);
}

void readParameter(Scope& scope, std::size_t& pos) {
    if (!scope.callChunk) {
        appendSpecial("_#");
        return;
    }
    char digit = charAt(scope.line.text, pos);
    if (!std::isdigit(static_cast<unsigned char>(digit))) return;
    ++pos;
    // "#n" is the n-th mandatory argument, as the definition counts them: an optional
    // argument written at the call, as in \documentclass[11pt]{article}, takes no number.
    // "#0" is the call's optional argument (see expandCustomMacro for its default).
    const int n = digit - '0';
    const DocChunk* arg = callArgument(*scope.callChunk, n);
    if (!arg) return;
    if (!placedBefore(*scope.callChunk, n) || chargeExpansion(chunkSize(*arg))) addChunk(copyChunk(*arg));
}

// Whether readContent, at the character at pos, makes the pending text a chunk before it
// adds anything to it.
bool flushesPending(const Scope& scope, std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    switch (text[pos]) {
    case '\\':
    case '{':
    case '$':
    case '~':
    case '#': return true;
    case '}': return !scope.topLevel;
    case ']':
    case ')': return text[pos] == scope.closingBracket() && !scope.topLevel;
    default: return false;
    }
}

std::size_t readContent(Scope& scope, std::size_t pos) {
    std::string& pending = pendingText();
    const auto& stops = scope.closingBracket() ? optionalTextStops : textStops;
    for (;;) {
        if (pos >= scope.line.text.size()) {
            if (!nextLine(scope.line)) break;
            pos = 0;
            // "\begin{verbatim} x \end{verbatim}" on one line is read where it stands.
            if (beginsVerbatimBlock(scope.line.text) &&
                afterBound(scope.line.text, verbatimBeginLine).find(verbatimEndLine) == std::string_view::npos)
                readVerbatimBlock(scope);
            continue;
        }
        std::string_view text = scope.line.text;
        char c = text[pos];
        if (c != 0 && c == scope.closingBracket()) c = '}';
        switch (c) {
        case '}':
            if (scope.topLevel) {
                reportErrorJoined({"Unmatched } ignored in line ", std::to_string(reader.currentLineNumber),
                                   " of ", reader.currentFileName, "."});
                ++pos;
                break;
            }
            flush();
            return scope.unopened ? pos : pos + 1;
        case '\t':
            pending += ' ';
            ++pos;
            break;
        case '%': {
            std::size_t end = text.find_first_of("\n\r", pos);
            if (end == std::string_view::npos) {
                pos = text.size();
            } else {
                pos = end + 1;
                if (charAt(text, pos) == '\n') ++pos;
            }
            break;
        }
        case '\\':
            flush();
            if (scope.unopened && endsOpenEnvironment(text, pos + 1)) return pos;
            if (scope.paragraphEnds && endsParagraph(text, pos)) return pos;
            // "\(" and "\[" open a formula as a dollar sign does, "\)" and "\]" close it.
            if (const char next = charAt(text, pos + 1); next == ')' || next == ']') {
                if (scope.mathEnds) return pos;
                scope.inMath = false;
            } else if (next == '(' || next == '[') {
                scope.inMath = true;
            }
            ++pos;
            if (readBackslash(scope, pos)) return pos;
            break;
        case '{':
            flush();
            ++pos;
            if (charAt(text, pos) == '\\')
                readGroup(scope, pos);
            else
                readOpenedSoloBlock(scope, pos);
            break;
        case '$':
            flush();
            if (scope.mathEnds) return pos;
            scope.inMath = !scope.inMath;
            ++pos;
            if (charAt(text, pos) == '$') {
                appendSpecial("$$");
                ++pos;
            } else {
                appendSpecial("_$");
            }
            break;
        case '~':
            flush();
            ++pos;
            appendSpecial("_~");
            break;
        case '&':
            while (!pending.empty() && (pending.back() == ' ' || pending.back() == '\t')) pending.pop_back();
            flush();
            ++pos;
            while (charAt(text, pos) == ' ' || charAt(text, pos) == '\t') ++pos;
            appendSpecial("_&");
            break;
        case '#':
            flush();
            ++pos;
            readParameter(scope, pos);
            break;
        default: {
            std::size_t end = stops.find(text, pos + 1);
            if (parser.shortVerbCount > 0) {
                // With no closing delimiter on the line the character is text.
                if (parser.shortVerb[static_cast<unsigned char>(c)] &&
                    text.find(c, pos + 1) < text.find_first_of("\n\r", pos + 1)) {
                    flush();
                    (void)readVerb(scope, pos);
                    break;
                }
                for (std::size_t k = pos + 1; k < end; ++k)
                    if (parser.shortVerb[static_cast<unsigned char>(text[k])]) {
                        end = k;
                        break;
                    }
            }
            // A run that the next character ends at once goes into its chunk directly.
            if (pending.empty() && flushesPending(scope, text, end))
                addText(std::string_view(text.data() + pos, end - pos));
            else
                pending.append(text.data() + pos, end - pos);
            pos = end;
            break;
        }
        }
    }
    flush();
    return pos;
}

} // namespace

void parseDocument(DocChunk& root) {
    pendingText().clear();
    ChunkStack& open = openChunks();
    open.truncate(0);
    root.setChildren({});
    addChunk(root);
    ParseText line{reader.lineBuffer, true};
    Surroundings where{.topLevel = true};
    (void)parseArgumentsAt(0, 1, line, 0, {}, true, nullptr, where);
    root = open[0];
    // The widest argument of a large document leaves megabytes of room here; the walk
    // that comes next has no use for them.
    open.trim();
}

namespace {

// The starred names of environments, kept for as long as the program runs, since open
// environments refer to their names while the lines they came from are gone.
std::string_view starredName(std::string_view name) {
    static std::unordered_set<std::string> names;
    return *names.insert(std::string(name) + "*").first;
}

} // namespace

const MacroDef* findMacroAt(std::string_view line, std::size_t& pos, std::string_view& environment,
                            bool& braced) {
    braced = true;
    environment = {};
    std::string_view rest = textFrom(line, pos);
    constexpr std::string_view begin = "begin{";
    if (startsWith(rest, begin)) {
        // An environment is named whole, up to its "}": "\begin{multline}" is no "mu"
        // environment, whose "}" left behind closed the argument around it.
        const std::string_view name = textFrom(rest, begin.size());
        const std::size_t close = name.find_first_of("}{\\ \t\r\n%");
        if (charAt(name, close) == '}') {
            const std::string_view whole = name.substr(0, close);
            if (const MacroDef* def = findMacro(whole)) {
                pos = std::min(line.size(), pos + begin.size() + def->name.size() + 1);
                environment = def->name;
                return def;
            }
            // "\begin{X*}" of an environment X without a starred form of its own is X, up
            // to "\end{X*}".
            if (whole.size() > 1 && whole.back() == '*') {
                if (const MacroDef* def = findMacro(whole.substr(0, whole.size() - 1))) {
                    environment = starredName(def->name);
                    pos = std::min(line.size(), pos + begin.size() + environment.size() + 1);
                    return def;
                }
            }
        }
    }
    const MacroDef* def = findMacroPrefix(rest);
    if (!def || (def->wholeWord && isLetter(charAt(rest, def->name.size())))) return nullptr;
    pos += def->name.size();
    char next = charAt(line, pos);
    if (def->argCount > 0 && (next == ' ' || next == '=')) {
        ++pos;
        braced = false;
    }
    return def;
}

bool matchEnvironmentEnd(std::string_view line, std::size_t& pos, std::string_view environment) {
    std::string_view rest = textFrom(line, pos);
    if (!startsWith(rest, "end{") || !startsWith(textFrom(rest, 4), environment) ||
        charAt(rest, 4 + environment.size()) != '}')
        return false;
    pos = std::min(line.size(), pos + 4 + environment.size() + 1);
    if (charAt(line, pos) == '\r') {
        ++pos;
        if (charAt(line, pos) == '\n') ++pos;
    }
    return true;
}

namespace {

// The text of a bracketed default from pos, just past its "[", up to the "]" that no
// brace encloses; pos ends past that "]", or at the end of the line.
std::string readDefault(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    int level = 0;
    for (; pos < text.size() && text[pos] != '\n'; ++pos) {
        if (text[pos] == '{') {
            ++level;
        } else if (text[pos] == '}') {
            --level;
        } else if (text[pos] == ']' && level <= 0) {
            return std::string(text.substr(start, pos++ - start));
        }
    }
    return std::string(text.substr(start, pos - start));
}

// A body's parameters as the call numbers them: with an optional first argument, LaTeX's
// "#1" is that argument ("#0" here) and "#2" the first mandatory one ("#1").
std::string renumberAfterOptional(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        if (body[i] == '#' && i + 1 < body.size() && body[i + 1] >= '1' && body[i + 1] <= '9')
            out += static_cast<char>(body[++i] - 1);
    }
    return out;
}

// What a definition does to a name that already has a meaning: \newcommand keeps the
// first definition, \renewcommand and \def replace one the document made (built-in and
// macro-file meanings stay, as the converter's own reading of them is what it writes),
// \providecommand defines only a name that has no meaning yet.
enum class Redefining : std::uint8_t { No, Yes, IfUnknown };
enum class DefinitionForm : std::uint8_t { Command, Environment, DocumentCommand, DocumentEnvironment, Theorem, Box, Def, Let };

struct Definer {
    std::string_view word;
    DefinitionForm form;
    Redefining redefining;
};

constexpr Definer definers[] = {
    {"newcommand", DefinitionForm::Command, Redefining::No},
    {"renewcommand", DefinitionForm::Command, Redefining::Yes},
    {"providecommand", DefinitionForm::Command, Redefining::IfUnknown},
    {"DeclareRobustCommand", DefinitionForm::Command, Redefining::Yes},
    {"newrobustcmd", DefinitionForm::Command, Redefining::No},
    {"renewrobustcmd", DefinitionForm::Command, Redefining::Yes},
    {"providerobustcmd", DefinitionForm::Command, Redefining::IfUnknown},
    {"newenvironment", DefinitionForm::Environment, Redefining::No},
    {"renewenvironment", DefinitionForm::Environment, Redefining::Yes},
    {"provideenvironment", DefinitionForm::Environment, Redefining::IfUnknown},
    {"NewDocumentCommand", DefinitionForm::DocumentCommand, Redefining::No},
    {"RenewDocumentCommand", DefinitionForm::DocumentCommand, Redefining::Yes},
    {"ProvideDocumentCommand", DefinitionForm::DocumentCommand, Redefining::IfUnknown},
    {"DeclareDocumentCommand", DefinitionForm::DocumentCommand, Redefining::Yes},
    {"NewExpandableDocumentCommand", DefinitionForm::DocumentCommand, Redefining::No},
    {"DeclareExpandableDocumentCommand", DefinitionForm::DocumentCommand, Redefining::Yes},
    {"NewDocumentEnvironment", DefinitionForm::DocumentEnvironment, Redefining::No},
    {"RenewDocumentEnvironment", DefinitionForm::DocumentEnvironment, Redefining::Yes},
    {"ProvideDocumentEnvironment", DefinitionForm::DocumentEnvironment, Redefining::IfUnknown},
    {"DeclareDocumentEnvironment", DefinitionForm::DocumentEnvironment, Redefining::Yes},
    {"newtheorem", DefinitionForm::Theorem, Redefining::No},
    {"newtcolorbox", DefinitionForm::Box, Redefining::No},
    {"renewtcolorbox", DefinitionForm::Box, Redefining::Yes},
    {"def", DefinitionForm::Def, Redefining::Yes},
    {"gdef", DefinitionForm::Def, Redefining::Yes},
    {"edef", DefinitionForm::Def, Redefining::Yes},
    {"xdef", DefinitionForm::Def, Redefining::Yes},
    {"let", DefinitionForm::Let, Redefining::Yes},
};

bool isBlankLine(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Moves pos over blanks and a comment, on over line ends where the line comes from the
// reader, as TeX passes over spaces between a definition's parts. False at a blank line,
// which is left to be read as the end of a paragraph, and at the end of the input.
bool skipToNextPart(ParseText& line, std::size_t& pos) {
    for (;;) {
        const std::string& text = line.text;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
        if (charAt(text, pos) == '%') pos = std::min(text.size(), text.find('\n', pos));
        if (pos < text.size() && text[pos] != '\n') return true;
        if (!nextLine(line)) return false;
        pos = 0;
        if (isBlankLine(line.text)) return false;
    }
}

// pos is at a "{". Reads the group through the "}" that matches it into group, braces
// included, going on over the lines that follow where the line comes from the reader; a
// comment goes with its line end, as TeX reads it. A blank line or the end of the input
// before that "}" leaves the group unclosed (false): group then holds the rest of its
// first line, and the lines read after it are put back to be read as ordinary source.
bool readDefinitionGroup(ParseText& line, std::size_t& pos, std::string& group) {
    group.clear();
    std::string firstLine(textFrom(line.text, pos));
    std::string later;
    int level = 0;
    for (bool first = true;; first = false) {
        const std::string& text = line.text;
        // TeX passes over the blanks that begin a line.
        if (!first)
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        std::size_t from = pos;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '\\') {
                pos = std::min(text.size(), pos + 2);
                continue;
            }
            if (c == '%') {
                group.append(text, from, pos - from);
                pos = std::min(text.size(), text.find('\n', pos));
                if (pos < text.size()) ++pos;
                from = pos;
                continue;
            }
            ++pos;
            if (c == '{') {
                ++level;
            } else if (c == '}' && --level == 0) {
                group.append(text, from, pos - from);
                return true;
            }
        }
        group.append(text, from, pos - from);
        if (!first) later += text;
        if (!nextLine(line)) break;
        pos = 0;
        if (isBlankLine(line.text)) {
            later += line.text;
            break;
        }
    }
    group = std::move(firstLine);
    if (!later.empty()) {
        line.text = std::move(later);
        pos = 0;
    }
    return false;
}

// The name after "\newcommand" and its kin: braced or bare, after an optional "*":
// \newcommand{\x}, \newcommand*{\x}, \newcommand\x.
std::string readDefinedName(std::string_view text, std::size_t& pos) {
    if (charAt(text, pos) == '*') ++pos;
    while (charAt(text, pos) == ' ' || charAt(text, pos) == '\t') ++pos;
    if (charAt(text, pos) == '\\') {
        const std::size_t start = ++pos;
        while (isLetter(charAt(text, pos))) ++pos;
        if (pos == start && pos < text.size() && text[pos] != '\n') ++pos;
        return std::string(text.substr(start, pos - start));
    }
    if (charAt(text, pos) == '{') ++pos;
    if (charAt(text, pos) == '\\') ++pos;
    std::size_t close = std::min(text.find('}', pos), text.size());
    std::string name(text.substr(pos, close - pos));
    pos = std::min(text.size(), close + 1);
    return name;
}

// "[n]" and "[default]" after a defined name: the count of arguments, and the default of
// an optional first one.
int readArgumentSpec(std::string_view text, std::size_t& pos, std::optional<std::string>& optionalDefault) {
    int argCount = 0;
    if (charAt(text, pos) == '[') {
        char digit = charAt(text, pos + 1);
        if (std::isdigit(static_cast<unsigned char>(digit))) argCount = digit - '0';
        pos = std::min(text.size(), pos + 3);
    }
    if (argCount > 0 && charAt(text, pos) == '[') {
        ++pos;
        optionalDefault = readDefault(text, pos);
    }
    return argCount;
}

void storeDefinition(std::string name, int argCount, std::optional<std::string> optionalDefault, std::string body,
                     const Definer& definer) {
    const Redefining redefining = definer.redefining;
    CustomMacro macro;
    if (optionalDefault) {
        // The optional argument is not counted among the mandatory ones.
        --argCount;
        body = renumberAfterOptional(body);
        macro.optionalDefault = std::move(optionalDefault);
    }
    if (!body.empty()) macro.body = std::move(body);
    macro.argCount = static_cast<std::int16_t>(argCount);
    macro.name = std::move(name);
    macro.fromDocument = true;
    if (const CustomMacro* custom = findCustomMacro(macro.name)) {
        // A new body for the document's own macro; one that changes how the macro's
        // arguments are read is not taken, as calls already read keep the old reading.
        if (redefining == Redefining::Yes && custom->fromDocument && custom->argCount == macro.argCount &&
            custom->optionalDefault.has_value() == macro.optionalDefault.has_value())
            replaceCustomMacro(std::move(macro));
        return;
    }
    if (redefining != Redefining::No && findMacro(macro.name)) return;
    const std::string defined = macro.name;
    addCustomMacro(std::move(macro));
    // \newcommand names match as the first part of a longer name too, as they always
    // have; the other forms name their macros as TeX does.
    defineMacro(defined, static_cast<std::int16_t>(argCount), false, definer.word != "newcommand");
}

// Whether a command's name follows, as "\x" or "{\x}": prose that mentions
// "\renewcommand" without quoting it keeps its words.
bool commandNameFollows(std::string_view text, std::size_t pos) {
    if (charAt(text, pos) == '*') ++pos;
    while (charAt(text, pos) == ' ' || charAt(text, pos) == '\t') ++pos;
    return charAt(text, pos) == '\\' || (charAt(text, pos) == '{' && charAt(text, pos + 1) == '\\');
}

void defineCommand(ParseText& line, std::size_t& pos, const Definer& definer) {
    // \newcommand keeps its old reading of whatever follows it.
    if (definer.word != "newcommand" && !commandNameFollows(line.text, pos)) return;
    std::string name = readDefinedName(line.text, pos);
    std::optional<std::string> optionalDefault;
    const int argCount = readArgumentSpec(line.text, pos, optionalDefault);
    std::string body;
    if (skipToNextPart(line, pos)) {
        if (charAt(line.text, pos) == '{') {
            (void)readDefinitionGroup(line, pos, body);
        } else {
            // As in TeX, a body without braces is one token.
            const std::size_t start = pos++;
            if (line.text[start] == '\\')
                while (isLetter(charAt(line.text, pos))) ++pos;
            body = line.text.substr(start, pos - start);
        }
    }
    if (name.empty()) {
        reportErrorJoined({"\\", definer.word, " without a name ignored."});
        return;
    }
    storeDefinition(std::move(name), argCount, std::move(optionalDefault), std::move(body), definer);
}

// The group's content, without its braces.
std::string_view groupContent(std::string_view group) {
    if (group.size() < 2) return {};
    return group.substr(1, group.size() - 2);
}

// An environment becomes a macro whose last argument is its body, set between the code
// of its beginning and the code of its end.
void defineEnvironment(ParseText& line, std::size_t& pos, const Definer& definer) {
    if (charAt(line.text, pos) == '*') ++pos;
    if (charAt(line.text, pos) != '{') return;
    std::string name = readDefinedName(line.text, pos);
    std::optional<std::string> optionalDefault;
    const int argCount = readArgumentSpec(line.text, pos, optionalDefault);
    std::string begin, end;
    if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{' || !readDefinitionGroup(line, pos, begin))
        return;
    if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{' || !readDefinitionGroup(line, pos, end))
        return;
    // A body parameter can be named only while the arguments leave a digit for it.
    if (name.empty() || argCount >= 9) return;
    std::string body = "{";
    body += groupContent(begin);
    body += '#';
    body += static_cast<char>('1' + argCount);
    body += groupContent(end);
    body += '}';
    storeDefinition(std::move(name), argCount + 1, std::move(optionalDefault), std::move(body), definer);
}

// An argument specification of the LaTeX3 document commands ("m o m", "O{x} m"): the
// mandatory arguments, the default of the first optional one, and the digit each "#n" of
// the body takes in \newcommand's counting (the optional argument first). Arguments of
// other kinds (a star, delimited or verbatim ones) are read as text at the call, and the
// body's parameters for them stay empty.
struct DocumentSignature {
    int argCount = 0; // the mandatory arguments and the optional one, as \newcommand counts
    std::optional<std::string> optionalDefault;
    std::array<char, 10> parameter{}; // by position from 1; 0 for a parameter left empty
};

DocumentSignature readDocumentSignature(std::string_view spec) {
    enum Kind : std::uint8_t { Other, Mandatory, Optional };
    std::vector<Kind> kinds;
    DocumentSignature signature;
    std::size_t i = 0;
    const auto readGroup = [&]() {
        while (i < spec.size() && spec[i] == ' ') ++i;
        const std::size_t start = i;
        if (charAt(spec, i) != '{') return std::string_view{};
        for (int level = 0; i < spec.size(); ++i) {
            if (spec[i] == '{') {
                ++level;
            } else if (spec[i] == '}' && --level == 0) {
                ++i;
                break;
            }
        }
        return groupContent(spec.substr(start, i - start));
    };
    const auto optional = [&](std::string_view value) {
        if (signature.optionalDefault) return Other;
        signature.optionalDefault = std::string(value);
        return Optional;
    };
    while (i < spec.size()) {
        switch (spec[i++]) {
        case 'm': kinds.push_back(Mandatory); break;
        case 'o': kinds.push_back(optional({})); break;
        case 'O': kinds.push_back(optional(readGroup())); break;
        case 'd': case 'r': i += 2; kinds.push_back(Other); break;
        case 'D': case 'R': i += 2; (void)readGroup(); kinds.push_back(Other); break;
        case 't': ++i; kinds.push_back(Other); break;
        case 'G': (void)readGroup(); kinds.push_back(Other); break;
        case 'E': (void)readGroup(); (void)readGroup(); kinds.push_back(Other); break;
        case 'e': (void)readGroup(); kinds.push_back(Other); break;
        case 's': case 'g': case 'v': kinds.push_back(Other); break;
        case '>': case '=': (void)readGroup(); break;
        default: break; // blanks, "+", "!", and an environment's "b"
        }
    }
    const int first = signature.optionalDefault ? 2 : 1;
    int mandatory = 0;
    for (std::size_t n = 0; n < kinds.size() && n < 9; ++n) {
        if (kinds[n] == Mandatory) signature.parameter[n + 1] = static_cast<char>('0' + first + mandatory++);
        if (kinds[n] == Optional) signature.parameter[n + 1] = '1';
    }
    signature.argCount = std::min(9, mandatory + first - 1);
    return signature;
}

std::string renumberDocumentBody(std::string_view body, const DocumentSignature& signature) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char next = charAt(body, i + 1);
        if (body[i] != '#' || next < '1' || next > '9') {
            out += body[i];
            if (body[i] == '#' && next == '#') out += body[++i];
            continue;
        }
        ++i;
        if (const char digit = signature.parameter[static_cast<std::size_t>(next - '0')]) {
            out += '#';
            out += digit;
        }
    }
    return out;
}

// \NewDocumentCommand{\name}{spec}{body} and its kin.
void defineDocumentCommand(ParseText& line, std::size_t& pos, const Definer& definer) {
    if (!commandNameFollows(line.text, pos)) return;
    std::string name = readDefinedName(line.text, pos);
    std::string spec, body;
    if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{' || !readDefinitionGroup(line, pos, spec)) return;
    if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{' || !readDefinitionGroup(line, pos, body)) return;
    if (name.empty()) return;
    DocumentSignature signature = readDocumentSignature(groupContent(spec));
    storeDefinition(std::move(name), signature.argCount, std::move(signature.optionalDefault),
                    renumberDocumentBody(body, signature), definer);
}

// \NewDocumentEnvironment{name}{spec}{begin}{end}: as \newenvironment, whose end code may
// use the arguments too.
void defineDocumentEnvironment(ParseText& line, std::size_t& pos, const Definer& definer) {
    if (charAt(line.text, pos) != '{') return;
    std::string name = readDefinedName(line.text, pos);
    std::string spec, begin, end;
    for (std::string* part : {&spec, &begin, &end})
        if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{' || !readDefinitionGroup(line, pos, *part))
            return;
    DocumentSignature signature = readDocumentSignature(groupContent(spec));
    if (name.empty() || signature.argCount >= 9) return;
    std::string body = "{";
    body += renumberDocumentBody(groupContent(begin), signature);
    body += '#';
    body += static_cast<char>('1' + signature.argCount);
    body += renumberDocumentBody(groupContent(end), signature);
    body += '}';
    storeDefinition(std::move(name), signature.argCount + 1, std::move(signature.optionalDefault), std::move(body),
                    definer);
}

// \newtheorem{name}[counter]{Title}[within], and amsthm's \newtheorem*: an environment
// whose body is a paragraph led by the title in bold, with the note of
// "\begin{name}[note]" after it. Theorems are not numbered.
// "\newtcolorbox[init]{name}[n][default]{options}": an environment whose body is set in a
// box; what the options draw is no text, the body is.
void defineBox(ParseText& line, std::size_t& pos, const Definer& definer) {
    if (charAt(line.text, pos) == '[') {
        const std::size_t close = line.text.find(']', pos);
        if (close == std::string::npos) return;
        pos = close + 1;
    }
    if (charAt(line.text, pos) != '{') return;
    std::string name = readDefinedName(line.text, pos);
    std::optional<std::string> optionalDefault;
    const int argCount = readArgumentSpec(line.text, pos, optionalDefault);
    std::string options;
    if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{' || !readDefinitionGroup(line, pos, options))
        return;
    if (name.empty() || argCount >= 9) return;
    std::string body = "{#";
    body += static_cast<char>('1' + argCount);
    body += '}';
    storeDefinition(std::move(name), argCount + 1, std::move(optionalDefault), std::move(body), definer);
}

void defineTheorem(ParseText& line, std::size_t& pos, const Definer& definer) {
    if (charAt(line.text, pos) == '*') ++pos;
    if (charAt(line.text, pos) != '{') return;
    std::string name = readDefinedName(line.text, pos);
    if (charAt(line.text, pos) == '[') {
        ++pos;
        (void)readDefault(line.text, pos);
    }
    std::string title;
    if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{' || !readDefinitionGroup(line, pos, title)) return;
    if (charAt(line.text, pos) == '[') {
        ++pos;
        (void)readDefault(line.text, pos);
    }
    if (name.empty()) return;
    std::string body = "{\\par{\\bf ";
    body += groupContent(title);
    body += " #0} #1\\par}";
    storeDefinition(std::move(name), 1, std::nullopt, std::move(body), definer);
}

// \def\name#1#2{body}. A parameter text with delimiters, which only TeX can match, is read
// over and defines nothing.
void defineByDef(ParseText& line, std::size_t& pos, const Definer& definer) {
    const std::string& text = line.text;
    while (charAt(text, pos) == ' ' || charAt(text, pos) == '\t') ++pos;
    if (charAt(text, pos) != '\\') return;
    std::string name = readDefinedName(text, pos);
    // Blanks after a control word belong to it.
    if (isLetter(name.empty() ? '\0' : name.back()))
        while (charAt(line.text, pos) == ' ' || charAt(line.text, pos) == '\t') ++pos;
    int argCount = 0;
    bool delimited = false;
    while (pos < line.text.size() && line.text[pos] != '{' && line.text[pos] != '\n') {
        if (line.text[pos] == '#' && charAt(line.text, pos + 1) == '1' + argCount) {
            ++argCount;
            pos += 2;
        } else {
            delimited = true;
            ++pos;
        }
    }
    if (!skipToNextPart(line, pos) || charAt(line.text, pos) != '{') return;
    std::string body;
    if (!readDefinitionGroup(line, pos, body) || delimited || name.empty()) return;
    storeDefinition(std::move(name), argCount, std::nullopt, std::move(body), definer);
}

// One token: a control sequence or a character. True for a control word, which the
// blanks after it go with, as in TeX.
bool skipToken(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] == '\n') return false;
    if (text[pos++] != '\\') return false;
    const std::size_t start = pos;
    while (isLetter(charAt(text, pos))) ++pos;
    if (pos > start) return true;
    if (pos < text.size() && text[pos] != '\n') ++pos;
    return false;
}

// \let\a\b, \let\a=\b: read over; the converter gives \a no meaning of \b's.
void readLet(std::string_view text, std::size_t& pos) {
    std::size_t name = pos;
    while (charAt(text, name) == ' ') ++name;
    // Only code lets a control sequence; prose that names the command ("the \let command",
    // a word of a listing the converter does not know as one) keeps its words.
    if (charAt(text, name) != '\\') return;
    pos = name;
    (void)skipToken(text, pos);
    while (charAt(text, pos) == ' ') ++pos;
    if (charAt(text, pos) == '=') ++pos;
    while (charAt(text, pos) == ' ') ++pos;
    if (skipToken(text, pos))
        while (charAt(text, pos) == ' ') ++pos;
}

// TeX's own commands that print nothing, and its declarations of registers, which take the
// name they declare: documents' macros are full of them ("\ifx\a\b...\else...\fi"), and
// read as unknown macros each would leave its name in the text wherever a macro using it
// is called. They are read as whole words, and only where no macro has that name.
constexpr std::string_view silentPrimitives[] = {
    "begingroup", "endgroup", "expandafter", "noexpand", "global",    "long",     "protected", "outer",
    "else",       "fi",       "or",          "unskip",   "ignorespaces", "leavevmode", "nobreak", "csname",
    "endcsname",  "if",       "ifx",         "ifnum",    "ifdim",     "ifodd",    "ifcase",    "ifcat",
    "ifmmode",    "ifvmode",  "ifhmode",     "ifinner",  "ifdefined", "ifcsname", "iftrue",
};
constexpr std::string_view registerDeclarations[] = {
    "newif", "newcount", "newdimen", "newskip", "newtoks", "newbox", "newlength", "newread", "newwrite",
};

bool readOverPrimitive(std::string_view text, std::size_t& pos, std::size_t end, WordRole role) {
    if (findMacro(text.substr(pos, end - pos))) return false;
    pos = end;
    if (role == WordRole::Silent) return true;
    while (charAt(text, pos) == ' ') ++pos;
    const bool braced = charAt(text, pos) == '{';
    if (braced) ++pos;
    (void)skipToken(text, pos);
    if (braced && charAt(text, pos) == '}') ++pos;
    return true;
}

// "\lstinline[options]|code|", "\lstinline{code}" and "\mintinline{language}{code}": code
// in the line, read as "\verb" reads it, so that its "%", "_" or "\" are text. pos is just
// past the backslash; false, with nothing read, when no code follows on the line.
bool readInlineCode(Scope& scope, std::size_t& pos, std::string_view word) {
    std::string_view text = scope.line.text;
    std::size_t at = pos + word.size();
    const auto lineEnd = [&](std::size_t from) { return std::min(text.find('\n', from), text.size()); };
    if (charAt(text, at) == '[') {
        const std::size_t close = text.find(']', at);
        if (close >= lineEnd(at)) return false;
        at = close + 1;
    }
    if (word == "mintinline") {
        const std::size_t close = charAt(text, at) == '{' ? text.find('}', at) : std::string_view::npos;
        if (close >= lineEnd(at)) return false;
        at = close + 1;
    }
    if (charAt(text, at) != '{') {
        if (!readVerb(scope, at)) return false;
        pos = at;
        return true;
    }
    int level = 0;
    const std::size_t end = lineEnd(at);
    for (std::size_t i = at; i < end; ++i) {
        if (text[i] == '{') ++level;
        if (text[i] == '}' && --level == 0) {
            addLiteral("verb", text.substr(at + 1, i - at - 1));
            pos = i + 1;
            return true;
        }
    }
    return false;
}

// TeX's conditionals, which a skipped branch counts so that an inner "\fi" is not taken
// for its own. Macros that only look like them, as "\iff" or etoolbox's "\ifdef{..}",
// are no conditionals to TeX either.
bool isConditional(std::string_view word) {
    static const NameTable<bool> names = {
        {"if", true},      {"ifcat", true},   {"ifnum", true},     {"ifdim", true},    {"ifodd", true},
        {"ifvmode", true}, {"ifhmode", true}, {"ifmmode", true},   {"ifinner", true},  {"ifvoid", true},
        {"ifhbox", true},  {"ifvbox", true},  {"ifx", true},       {"ifeof", true},    {"iftrue", true},
        {"iffalse", true}, {"ifcase", true},  {"ifdefined", true}, {"ifcsname", true}, {"iffontchar", true},
    };
    return names.find(word) != nullptr;
}

// The end of the input, or of an environment open around it, came before the "\fi":
// the text is read as if no "\iffalse" stood before it.
void keepSkippedText(Scope& scope, std::string& skipped) {
    reportError("\\iffalse without its \\fi: the text after it is kept.");
    skipped += '}';
    ParseText rest{skipped, false};
    Surroundings where{.groupOpened = true};
    (void)parseArgumentAt(scope.parent, rest, 0, {}, true, scope.callChunk, where);
}

// "\iffalse ... \fi", the common way of leaving text out: what stands up to the "\else"
// or "\fi" that matches it is passed over, as TeX does, conditionals inside it counted
// and comments in it not read. pos is just past "iffalse" and ends past the "\else" or
// "\fi".
void skipFalseBranch(Scope& scope, std::size_t& pos) {
    ParseText& line = scope.line;
    std::string skipped;
    int depth = 0;
    for (;;) {
        std::string_view text = line.text;
        const std::size_t from = std::min(pos, text.size());
        while (pos < text.size()) {
            const char c = text[pos++];
            if (c == '%') {
                pos = std::min(text.size(), text.find('\n', pos));
                continue;
            }
            if (c != '\\') continue;
            if (endsOpenEnvironment(text, pos)) {
                skipped.append(text.substr(from, --pos - from));
                return keepSkippedText(scope, skipped);
            }
            const std::string_view word = controlWordAt(text, pos);
            if (word.empty()) {
                if (pos < text.size()) ++pos;
                continue;
            }
            pos += word.size();
            if (isConditional(word)) {
                ++depth;
            } else if (word == "fi") {
                if (depth-- == 0) return;
            } else if (word == "else" && depth == 0) {
                return;
            }
        }
        skipped.append(text.substr(from));
        if (!nextLine(line)) break;
        pos = 0;
    }
    keepSkippedText(scope, skipped);
}

// Asked at every backslash of the document.
const ParserWord* findParserWord(std::string_view word) {
    static const NameTable<ParserWord> index = [] {
        NameTable<ParserWord> table;
        for (const Definer& definer : definers) table.insert(definer.word, {WordRole::Definition, &definer});
        for (std::string_view name : {"MakeShortVerb", "DeleteShortVerb"})
            table.insert(name, {WordRole::ShortVerb, nullptr});
        for (std::string_view name : silentPrimitives) table.insert(name, {WordRole::Silent, nullptr});
        for (std::string_view name : registerDeclarations) table.insert(name, {WordRole::Register, nullptr});
        table.insert("iffalse", {WordRole::FalseBranch, nullptr});
        table.insert("lstinline", {WordRole::InlineCode, nullptr});
        table.insert("mintinline", {WordRole::InlineCode, nullptr});
        return table;
    }();
    return index.find(word);
}

void readDefinitionBy(ParseText& line, std::size_t& pos, const Definer& definer) {
    switch (definer.form) {
    case DefinitionForm::Command: defineCommand(line, pos, definer); break;
    case DefinitionForm::Environment: defineEnvironment(line, pos, definer); break;
    case DefinitionForm::DocumentCommand: defineDocumentCommand(line, pos, definer); break;
    case DefinitionForm::DocumentEnvironment: defineDocumentEnvironment(line, pos, definer); break;
    case DefinitionForm::Theorem: defineTheorem(line, pos, definer); break;
    case DefinitionForm::Box: defineBox(line, pos, definer); break;
    case DefinitionForm::Def: defineByDef(line, pos, definer); break;
    case DefinitionForm::Let: readLet(line.text, pos); break;
    }
}

} // namespace

void reportMacroNotFound(std::string_view textAfterBackslash) {
    std::string_view rest(textAfterBackslash.data(), std::min(textAfterBackslash.size(), maxShownMacroText - 1));
    rest = std::string_view(rest.data(), std::min(rest.size(), rest.find('\n')));
    reportErrorJoined({"Could not find macro: \\", rest});
    // The first of these unknown names shows a LaTeX2e document, which the macro file
    // that comes with the program teaches the converter.
    if (parser.latex2eHintGiven) return;
    static constexpr std::string_view names[] = {"documentclass", "usepackage"};
    for (std::string_view name : names) {
        if (startsWith(textAfterBackslash, name) &&
            !std::isalpha(static_cast<unsigned char>(charAt(textAfterBackslash, name.size())))) {
            reportError("For LaTeX2e documents, convert with -macros latex2e.ini.");
            parser.latex2eHintGiven = true;
            return;
        }
    }
}

bool beginsVerbatimBlock(std::string_view line) { return beginsAfterIndent(line, verbatimBeginLine); }

bool endsVerbatimBlock(std::string_view line) { return beginsAfterIndent(line, verbatimEndLine); }
