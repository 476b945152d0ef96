#include "reader/parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "reader/custom_macros.h"
#include "reader/messages.h"
#include "reader/source.h"
#include "reader/text_scan.h"

ParserState parser;

ExpansionBudget expansionBudget;

void resetParserState() { parser = ParserState{}; }

namespace {

constexpr std::string_view verbatimBeginLine = "\\begin{verbatim}";
constexpr std::string_view verbatimEndLine = "\\end{verbatim}";
// The "Could not find macro: " message shows this much of the source, backslash included.
constexpr std::size_t maxShownMacroText = 20;
constexpr int maxArguments = std::numeric_limits<std::int16_t>::max();

// Characters that end a run of ordinary text inside an argument; the second set adds
// the brackets that close an optional argument.
constexpr StopSet textStops("}\t%\\{$~&#");
constexpr StopSet optionalTextStops("}\t%\\{$~&#])");

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

char charAt(std::string_view text, std::size_t pos) { return pos < text.size() ? text[pos] : '\0'; }

class NestingGuard {
public:
    NestingGuard() { ++parser.depth; }
    ~NestingGuard() { --parser.depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const { return parser.depth > maxArgumentDepth; }
};

// The argument being read.
struct Scope {
    DocChunk& parent;
    ParseText& line;
    std::string_view endEnvironment;
    const DocChunk* callChunk;
    bool optional = false; // opened by a bracket, so "]" and ")" close it
    bool topLevel = false; // the document: an unmatched "}" is reported and skipped
};

std::string& pendingText() { return reader.workBuffer; }

void flush(DocChunk& parent) {
    std::string& pending = pendingText();
    if (pending.empty()) return;
    auto text = std::make_unique<DocChunk>(ChunkKind::Text);
    text->value = pending;
    parent.append(std::move(text));
    pending.clear();
}

std::unique_ptr<DocChunk> makeMacroChunk(std::string_view name, std::int16_t argCount) {
    auto chunk = std::make_unique<DocChunk>(ChunkKind::Macro);
    chunk->name = name;
    chunk->argCount = argCount;
    return chunk;
}

void appendSpecial(DocChunk& parent, std::string_view name) { parent.append(makeMacroChunk(name, 0)); }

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
    std::vector<const DocChunk*> pending{&chunk};
    while (!pending.empty()) {
        const DocChunk* c = pending.back();
        pending.pop_back();
        size += 1 + c->value.size();
        for (const auto& child : c->children) pending.push_back(child.get());
    }
    return size;
}

std::size_t parseArgumentAt(DocChunk& parent, ParseText& line, std::size_t pos,
                            std::string_view endEnvironment, bool braced, const DocChunk* callChunk,
                            bool topLevel);
std::size_t readContent(Scope& scope, std::size_t pos);

std::size_t parseArgumentsAt(std::string_view name, DocChunk& macro, int argCount, ParseText& line,
                             std::size_t pos, std::string_view endEnvironment, bool braced,
                             const DocChunk* callChunk, bool topLevel) {
    const int mandatory = argCount;
    const bool leadingOptional = charAt(line.text, pos) == '[';
    if (leadingOptional) ++argCount;
    // Most macros read exactly their arguments; sized once, their list never moves.
    macro.children.reserve(static_cast<std::size_t>(std::min(argCount, 16)));
    int count = 0;
    for (int i = 0; i < argCount && count < maxArguments;) {
        ++count;
        auto arg = std::make_unique<DocChunk>(ChunkKind::Arg);
        arg->name = name;
        arg->argNo = static_cast<std::int16_t>(count);
        DocChunk& chunk = *macro.append(std::move(arg));
        // Only the last argument of an environment is its body: a leading optional argument
        // and the first of two mandatory ones, such as the column specification of
        // "tabular", end at their own brackets, also together (\begin{tabular}[t]{ll}).
        const bool ownDelimiters = (argCount == 2 && i == 0) || (leadingOptional && i == 0) ||
                                   (mandatory == 2 && leadingOptional && i == 1);
        std::string_view environment = ownDelimiters ? std::string_view{} : endEnvironment;
        pos = parseArgumentAt(chunk, line, pos, environment, braced, callChunk, topLevel);
        if (!(chunk.optional && i > 0)) ++i;
    }
    macro.argCount = static_cast<std::int16_t>(count);
    for (auto& child : macro.children) child->argCount = macro.argCount;
    return pos;
}

void openArgument(Scope& scope, std::size_t& pos) {
    std::string_view text = scope.line.text;
    if (pos == 0 || text[pos - 1] == ' ') return;
    char c = charAt(text, pos);
    if (c == '{') {
        ++pos;
    } else if (c == '[' || c == '(') {
        scope.optional = scope.parent.optional = true;
        ++pos;
    } else if (pos > 1 && (charAt(text, pos + 1) == '[' || charAt(text, pos + 1) == '(')) {
        scope.optional = scope.parent.optional = true;
        pos += 2;
    }
}

std::size_t readBareWord(Scope& scope, std::size_t pos) {
    std::string_view text = scope.line.text;
    // Besides the stops of a word, a brace, a backslash or a comment ends it too, so that
    // "{\large\bf Title}" and "\parindent 0pt\par" keep their structure.
    std::size_t end = std::min(text.find_first_of("\r \n({}\\%", pos), text.size());
    if (end > pos) {
        auto word = std::make_unique<DocChunk>(ChunkKind::Text);
        word->value = text.substr(pos, end - pos);
        scope.parent.append(std::move(word));
    }
    return end;
}

// Past the nesting bound: the rest of the argument is kept as text up to its closing
// brace, without descending any further.
std::size_t skimArgument(Scope& scope, std::size_t pos) {
    if (!parser.depthReported) {
        reportError("Groups and arguments nested too deeply; text more than " +
                    std::to_string(maxArgumentDepth) + " levels deep is kept as plain text.");
        parser.depthReported = true;
    }
    std::string& pending = pendingText();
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
                flush(scope.parent);
                return after;
            }
            std::size_t end = std::min(text.size(), pos + 2);
            pending.append(text.substr(pos, end - pos));
            pos = end;
            continue;
        }
        bool closes = c == '}' || (scope.optional && (c == ']' || c == ')'));
        if (closes && level == 0) {
            flush(scope.parent);
            return pos + 1;
        }
        if (c == '{') ++level;
        if (c == '}') --level;
        pending += c;
        ++pos;
    }
    flush(scope.parent);
    return pos;
}

std::size_t parseArgumentAt(DocChunk& parent, ParseText& line, std::size_t pos,
                            std::string_view endEnvironment, bool braced, const DocChunk* callChunk,
                            bool topLevel) {
    NestingGuard guard;
    Scope scope{parent, line, endEnvironment, callChunk};
    scope.topLevel = topLevel;
    if (endEnvironment.empty()) openArgument(scope, pos);
    if (!braced) return readBareWord(scope, pos);
    if (guard.tooDeep()) return skimArgument(scope, pos);
    return readContent(scope, pos);
}

// The content of an argument whose opening brace has already been read.
std::size_t readOpenedArgument(DocChunk& arg, ParseText& line, std::size_t pos,
                               const DocChunk* callChunk) {
    NestingGuard guard;
    Scope scope{arg, line, {}, callChunk};
    if (guard.tooDeep()) return skimArgument(scope, pos);
    return readContent(scope, pos);
}

void readVerbatimBlock(Scope& scope) {
    flush(scope.parent);
    std::string& pending = pendingText();
    std::string& line = scope.line.text;
    for (;;) {
        if (sourceEnded()) {
            line.clear();
            break;
        }
        (void)readLine(line);
        if (line.empty() && sourceEnded()) break;
        if (startsWith(line, verbatimEndLine)) {
            if (sourceEnded())
                line.clear();
            else
                (void)readLine(line);
            break;
        }
        pending += line;
    }
    auto verbatim = makeMacroChunk("verbatim", 1);
    auto arg = std::make_unique<DocChunk>(ChunkKind::Arg);
    arg->name = "verbatim";
    arg->argNo = 1;
    arg->argCount = 1;
    auto text = std::make_unique<DocChunk>(ChunkKind::Text);
    text->value = pending;
    pending.clear();
    arg->append(std::move(text));
    verbatim->append(std::move(arg));
    scope.parent.append(std::move(verbatim));
}

void expandCustomMacro(Scope& scope, const CustomMacro& custom, const DocChunk& call) {
    if (!custom.body || !chargeExpansion(custom.body->size() + 1)) return;
    std::string body = *custom.body + "}";
    ParseText text{body, false};
    (void)parseArgumentAt(scope.parent, text, 0, {}, true, &call, false);
}

// Reads a known macro and its arguments; pos is just past its name. In a group the
// arguments are plain braced ones, whatever followed the name.
void readMacro(Scope& scope, std::size_t& pos, const MacroDef& def, std::string_view environment,
               bool braced, bool inGroup) {
    auto chunk = makeMacroChunk(def.name, def.argCount);
    DocChunk& macro = *chunk;
    // A custom macro is replaced by its expansion; its own chunk only holds the arguments.
    std::unique_ptr<DocChunk> detached;
    const CustomMacro* custom = findCustomMacro(def.name);
    if (custom)
        detached = std::move(chunk);
    else
        scope.parent.append(std::move(chunk));
    std::string_view text = scope.line.text;
    if (!inGroup && (!environment.empty() || def.name == "\\") && charAt(text, pos) == '\r') {
        ++pos;
        if (charAt(text, pos) == '\n') ++pos;
    }
    pos = parseArgumentsAt(macro.name, macro, macro.argCount, scope.line, pos,
                           inGroup ? std::string_view{} : environment, inGroup || braced,
                           scope.callChunk, false);
    // A \newcommand among the arguments may have defined the name meanwhile.
    if (!custom) custom = findCustomMacro(def.name);
    if (custom) expandCustomMacro(scope, *custom, macro);
}

// Returns true when the backslash began the end of the environment being read.
bool readBackslash(Scope& scope, std::size_t& pos) {
    std::string_view text = scope.line.text;
    if (!scope.endEnvironment.empty() && matchEnvironmentEnd(text, pos, scope.endEnvironment))
        return true;
    if (startsWith(text.substr(pos), "newcommand")) {
        (void)defineNewCommand(scope.line, pos);
        return false;
    }
    std::string_view environment;
    bool braced = true;
    const MacroDef* def = findMacroAt(text, pos, environment, braced);
    if (!def) {
        reportMacroNotFound(text.substr(pos));
        return false;
    }
    readMacro(scope, pos, *def, environment, braced, false);
    return false;
}

void readSoloBlock(Scope& scope, std::size_t& pos) {
    const MacroDef& solo = *soloBlockDef();
    DocChunk& block = *scope.parent.append(makeMacroChunk(solo.name, solo.argCount));
    pos = parseArgumentsAt(solo.name, block, solo.argCount, scope.line, pos, {}, true,
                           scope.callChunk, false);
}

// pos is just past a "{" that a backslash follows.
void readGroup(Scope& scope, std::size_t& pos) {
    std::string_view text = scope.line.text;
    std::size_t afterName = pos + 1;
    std::string_view environment;
    bool braced = true;
    const MacroDef* def = findMacroAt(text, afterName, environment, braced);
    if (def && (def->argCount > 0 || charAt(text, afterName) == '[')) {
        pos = afterName;
        readMacro(scope, pos, *def, environment, braced, true);
        return;
    }
    // With an unknown macro, or one that reads no argument, nothing would take the
    // group's closing brace, and it would close the enclosing argument: the group
    // becomes a solo block instead.
    const MacroDef& solo = *soloBlockDef();
    DocChunk& block = *scope.parent.append(makeMacroChunk(solo.name, solo.argCount));
    auto arg = std::make_unique<DocChunk>(ChunkKind::Arg);
    arg->name = solo.name;
    arg->argNo = 1;
    arg->argCount = 1;
    DocChunk& content = *block.append(std::move(arg));
    pos = readOpenedArgument(content, scope.line, pos, scope.callChunk);
}

void readParameter(Scope& scope, std::size_t& pos) {
    if (!scope.callChunk) {
        appendSpecial(scope.parent, "_#");
        return;
    }
    char digit = charAt(scope.line.text, pos);
    if (!std::isdigit(static_cast<unsigned char>(digit))) return;
    ++pos;
    std::size_t n = static_cast<std::size_t>(digit - '0');
    const auto& args = scope.callChunk->children;
    if (n == 0 || n > args.size()) return;
    const DocChunk& arg = *args[n - 1];
    if (chargeExpansion(chunkSize(arg))) scope.parent.append(copyChunk(arg));
}

std::size_t readContent(Scope& scope, std::size_t pos) {
    std::string& pending = pendingText();
    const auto& stops = scope.optional ? optionalTextStops : textStops;
    for (;;) {
        if (pos >= scope.line.text.size()) {
            if (!nextLine(scope.line)) break;
            pos = 0;
            if (charAt(scope.line.text, 0) == '\\' && startsWith(scope.line.text, verbatimBeginLine))
                readVerbatimBlock(scope);
            continue;
        }
        std::string_view text = scope.line.text;
        char c = text[pos];
        if (scope.optional && (c == ']' || c == ')')) c = '}';
        switch (c) {
        case '}':
            if (scope.topLevel) {
                reportError("Unmatched } ignored in line " + std::to_string(reader.currentLineNumber) +
                            " of " + reader.currentFileName + ".");
                ++pos;
                break;
            }
            flush(scope.parent);
            return pos + 1;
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
            flush(scope.parent);
            ++pos;
            if (readBackslash(scope, pos)) return pos;
            break;
        case '{':
            flush(scope.parent);
            ++pos;
            if (charAt(text, pos) == '\\')
                readGroup(scope, pos);
            else
                readSoloBlock(scope, pos);
            break;
        case '$':
            flush(scope.parent);
            ++pos;
            if (charAt(text, pos) == '$') {
                appendSpecial(scope.parent, "$$");
                ++pos;
            } else {
                appendSpecial(scope.parent, "_$");
            }
            break;
        case '~':
            flush(scope.parent);
            ++pos;
            appendSpecial(scope.parent, "_~");
            break;
        case '&':
            while (!pending.empty() && (pending.back() == ' ' || pending.back() == '\t')) pending.pop_back();
            flush(scope.parent);
            ++pos;
            while (charAt(text, pos) == ' ' || charAt(text, pos) == '\t') ++pos;
            appendSpecial(scope.parent, "_&");
            break;
        case '#':
            flush(scope.parent);
            ++pos;
            readParameter(scope, pos);
            break;
        default: {
            std::size_t end = stops.find(text, pos + 1);
            pending.append(text.substr(pos, end - pos));
            pos = end;
            break;
        }
        }
    }
    flush(scope.parent);
    return pos;
}

} // namespace

void parseDocument(DocChunk& root) {
    pendingText().clear();
    root.children.clear();
    ParseText line{reader.lineBuffer, true};
    (void)parseArgumentsAt(root.name, root, 1, line, 0, {}, true, nullptr, true);
}

std::size_t parseMacroArguments(std::string_view name, DocChunk& macro, int argCount,
                                ParseText& line, std::size_t pos, std::string_view endEnvironment,
                                bool braced, const DocChunk* callChunk) {
    return parseArgumentsAt(name, macro, argCount, line, pos, endEnvironment, braced, callChunk, false);
}

std::size_t parseArgument(DocChunk& parent, ParseText& line, std::size_t pos,
                          std::string_view endEnvironment, bool braced, const DocChunk* callChunk) {
    return parseArgumentAt(parent, line, pos, endEnvironment, braced, callChunk, false);
}

const MacroDef* findMacroAt(std::string_view line, std::size_t& pos, std::string_view& environment,
                            bool& braced) {
    braced = true;
    environment = {};
    std::string_view rest = line.substr(std::min(pos, line.size()));
    constexpr std::string_view begin = "begin{";
    if (startsWith(rest, begin)) {
        if (const MacroDef* def = findMacroPrefix(rest.substr(begin.size()))) {
            pos = std::min(line.size(), pos + begin.size() + def->name.size() + 1);
            environment = def->name;
            return def;
        }
    }
    const MacroDef* def = findMacroPrefix(rest);
    if (!def) return nullptr;
    pos += def->name.size();
    char next = charAt(line, pos);
    if (def->argCount > 0 && (next == ' ' || next == '=')) {
        ++pos;
        braced = false;
    }
    return def;
}

bool matchEnvironmentEnd(std::string_view line, std::size_t& pos, std::string_view environment) {
    std::string_view rest = line.substr(std::min(pos, line.size()));
    if (!startsWith(rest, "end{") || rest.substr(4, environment.size()) != environment) return false;
    pos = std::min(line.size(), pos + 4 + environment.size() + 1);
    if (charAt(line, pos) == '\r') {
        ++pos;
        if (charAt(line, pos) == '\n') ++pos;
    }
    return true;
}

bool defineNewCommand(ParseText& line, std::size_t& pos) {
    const std::string& text = line.text;
    // Past "newcommand", the brace and the backslash of the name.
    pos = std::min(text.size(), pos + 12);
    std::size_t close = std::min(text.find('}', pos), text.size());
    std::string name = text.substr(pos, close - pos);
    pos = std::min(text.size(), close + 1);

    int argCount = 0;
    if (charAt(text, pos) == '[') {
        char digit = charAt(text, pos + 1);
        if (std::isdigit(static_cast<unsigned char>(digit))) argCount = digit - '0';
        pos = std::min(text.size(), pos + 3);
    }

    std::size_t start = pos;
    int level = 0;
    bool closed = false;
    for (; pos < text.size(); ++pos) {
        if (text[pos] == '{') {
            ++level;
        } else if (text[pos] == '}' && --level == 0) {
            ++pos;
            closed = true;
            break;
        }
    }
    std::string body = text.substr(start, pos - start);
    // A body must fit on its line; what follows is read as ordinary source.
    if (!closed && nextLine(line)) pos = 0;

    if (name.empty()) {
        reportError("\\newcommand without a name ignored.");
        return true;
    }
    if (findCustomMacro(name)) return true;
    CustomMacro macro;
    macro.name = name;
    if (!body.empty()) macro.body = std::move(body);
    macro.argCount = static_cast<std::int16_t>(argCount);
    addCustomMacro(std::move(macro));
    defineMacro(name, static_cast<std::int16_t>(argCount), false);
    return true;
}

void reportMacroNotFound(std::string_view textAfterBackslash) {
    std::string_view rest = textAfterBackslash.substr(0, maxShownMacroText - 1);
    std::string shown = "\\";
    shown += rest.substr(0, rest.find('\n'));
    reportError("Could not find macro: " + shown);
}
