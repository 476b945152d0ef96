#include <unistd.h>

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <span>
#include <vector>

#include "reader/messages.h"
#include "reader/source.h"
#include "reader/text_scan.h"
#include "reader/traversal.h"
#include "rtf/rtf.h"
#include "rtf/rtf_internal.h"
#include "services/characters.h"
#include "services/conversion_run.h"
#include "services/output_set.h"
#include "services/settings.h"
#include "services/text_file.h"

RtfWriterState rtfState;

namespace {

struct RunFile {
    std::FILE** file;
    std::string path;
};

// The level files, one after another, into a new file staged for the output.
bool joinIntoOutput(std::span<const RunFile> parts, const std::string& output) {
    const int to = runOutputs.stageDescriptor(output);
    if (to < 0) {
        reportError("Cannot create file " + output + ".");
        return false;
    }
    bool ok = true;
    for (const RunFile& part : parts) {
        const FileCopy copy = appendWorkingFile(to, *part.file);
        if (copy == FileCopy::Copied) continue;
        reportError(copy == FileCopy::WriteFailed ? "Cannot write file " + output + "."
                                                  : "Cannot read file " + part.path + ".");
        ok = false;
        break;
    }
    if (::close(to) != 0 && ok) {
        reportError("Cannot write file " + output + ".");
        ok = false;
    }
    return ok;
}

// A byte above ASCII begins a letter or a sign, as much a word as an ASCII one: a line
// that starts with "\xc3\xa9tude" needs its space too.
bool isPlainNonSpace(char c) {
    auto u = static_cast<unsigned char>(c);
    return u != ' ' && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r';
}

// Whether the chunk after a text that ends its line goes on with the same line: a word
// or an inline macro, not a block, a blank line or text that starts with a space.
bool continuesLine(const DocChunk* next) {
    if (!next) return false;
    if (next->kind == ChunkKind::Text)
        return !next->value().empty() && isPlainNonSpace(next->value()[0]);
    return next->kind == ChunkKind::Macro && !rtfMacroBreaksLine(next->name());
}

// Whether the chunk before a text leaves a word on the line that the text's first line
// end ends: an inline macro (a formula, \LaTeX, {\bf x}), not a heading, a paragraph, a
// list or a block.
bool endsInLine(const DocChunk* before) {
    if (!before) return false;
    if (before->kind == ChunkKind::Text) {
        const std::string_view v = before->value();
        return !v.empty() && v.back() != ' ' && v.back() != '\t' && v.back() != '\n' && v.back() != '\r';
    }
    return before->kind == ChunkKind::Macro && !rtfMacroBreaksLine(before->name());
}

// An \ansi document's bytes are characters of the Windows code page; the characters
// that it lacks are written as \uN, with "?" for readers that do not know them.
std::string rtfCharacters(std::string_view text) {
    constexpr std::string_view hexDigits = "0123456789abcdef";
    auto unicode = [](std::uint32_t unit, std::string& to) {
        to += "\\u";
        to += std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(unit)));
        to += '?';
    };
    return encodedCharacters(text, [&](char32_t code, std::string& to) {
        if (const unsigned char byte = windowsCodePageByte(code)) {
            to += "\\'";
            to += hexDigits[byte >> 4];
            to += hexDigits[byte & 0xF];
        } else if (code <= 0xFFFF) {
            unicode(code, to);
        } else {
            unicode(0xD800 + ((code - 0x10000) >> 10), to);
            unicode(0xDC00 + ((code - 0x10000) & 0x3FF), to);
        }
    });
}

// Where a text needs a paragraph end that the headings around it do not write: a heading
// ends with its title and the text after it would run on in its paragraph, and a linear
// section starts without ending the paragraph before it.
struct HeadingBounds {
    bool afterHeading = false;
    bool beforeSection = false;
};

// Whether the chunk before a text surely ends with a word: a text or a group, not a
// macro that may write nothing, such as \title.
bool endsWithWord(const DocChunk* before) {
    return endsInLine(before) &&
           (before->kind == ChunkKind::Text || rtfMacroStylesText(before->name()));
}

// The next chunk is the one after this text in its parent, the text that the document
// goes on with; before is the one it follows.
void convertText(DocChunk& chunk, const DocChunk* next, const DocChunk* before, HeadingBounds bounds) {
    const std::string_view v = chunk.value();
    const bool verbatim = rtfState.run.rtfInVerbatim;
    const bool wide = holdsNonAscii(v);
    ByteScanner specials(v, verbatim ? std::string_view("\n\\{}") : std::string_view("\n`"));
    std::string& out = reader.workBuffer;
    out.clear();
    const std::size_t n = v.size();
    std::size_t i = 0;
    bool changed = bounds.afterHeading || bounds.beforeSection;
    if (bounds.afterHeading) {
        // As in LaTeX, the blanks after a heading do not indent the paragraph.
        out = "\\par\\pard\n";
        i = std::min(v.find_first_not_of(" \t\r\n"), n);
    }
    for (;;) {
        std::size_t j = specials.next(i);
        if (j == std::string::npos) {
            if (!changed && !wide) return;
            out.append(v, i, std::string::npos);
            break;
        }
        changed = true;
        out.append(v, i, j - i);
        const char c = v[j];
        i = j + 1;
        if (verbatim) {
            switch (c) {
            case '\n': out += "\\line\n"; break;
            case '\\': out += "\\\\"; break;
            case '{': out += "\\{"; break;
            default: out += "\\}"; break;
            }
        } else if (c == '`') {
            if (i < n && v[i] == '`') {
                out += '"';
                ++i;
            } else {
                out += '\'';
            }
        } else if ((j != 0 || endsInLine(before)) && i < n && isPlainNonSpace(v[i])) {
            // RTF ignores line ends, so a line break between two words needs a space.
            out += "\n ";
        } else if (i + 1 < n && v[i] == '\r' && isPlainNonSpace(v[i + 1])) {
            out += "\n\r ";
            ++i;
        } else if (i == n && (j != 0 ? v[j - 1] != '\n' && v[j - 1] != ' ' && v[j - 1] != '\t' : endsWithWord(before)) &&
                   continuesLine(next)) {
            // The line break before a word of the next chunk is as much a space, unless
            // the line already ends with one; so is a line end alone after a group, as
            // the one of an unknown macro's argument in "\foo{x}" and "\bar" on two lines.
            out += "\n ";
        }
    }
    if (bounds.beforeSection) out += "\\par\n";
    if (wide)
        chunk.setValue(rtfCharacters(out));
    else
        chunk.setValue(out);
}

} // namespace

// Text that no chunk holds, as the fields of a bibliography: its braces and backslashes
// are the document's characters, not RTF's groups and control words.
void rtfPlainText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '{' || c == '}') escaped += '\\';
        escaped += c;
    }
    outputText(rtfCharacters(escaped), false);
}

std::string rtfFormat(const char* format, ...) {
    // The control words and headings written through here take only "%d" and "%s"; a
    // loop over those is several times faster than vsnprintf, which showed in the output
    // of large documents. Any other conversion goes to vsnprintf.
    std::string text;
    std::va_list args;
    va_start(args, format);
    std::va_list untouched;
    va_copy(untouched, args);
    bool plain = true;
    for (const char* p = format; *p;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            text += p;
            break;
        }
        text.append(p, percent);
        if (percent[1] == 'd') {
            char digits[16];
            auto end = std::to_chars(digits, digits + sizeof digits, va_arg(args, int)).ptr;
            text.append(digits, end);
        } else if (percent[1] == 's') {
            text += va_arg(args, const char*);
        } else {
            plain = false;
            break;
        }
        p = percent + 2;
    }
    va_end(args);
    if (!plain) {
        int length = std::vsnprintf(nullptr, 0, format, untouched);
        va_end(untouched);
        text.assign(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        if (length > 0) {
            va_start(args, format);
            std::vsnprintf(text.data(), text.size() + 1, format, args);
            va_end(args);
        }
        return text;
    }
    va_end(untouched);
    return text;
}

void rtfOut(std::string_view text) { outputText(text, false); }

void rtfPair(bool isStart, std::string_view start, std::string_view end) {
    const std::size_t brace = start.find('{');
    if (brace == std::string_view::npos || end.empty() || end.front() != '}') {
        rtfOut(isStart ? start : end);
        return;
    }
    OpenGroups& groups = rtfState.run.groups;
    if (isStart) {
        rtfOut(start.substr(0, brace));
        groups.open(start.substr(brace), end);
    } else {
        groups.close(end);
    }
}

void rtfWriteTo(std::FILE* file, std::string_view text) {
    if (file && !text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

void rtfWriteChunk(const DocChunk* chunk) {
    if (chunk) traverseChunk(chunk, nullptr, true);
}

bool rtfWinHelp() { return options.winHelp; }

bool rtfArticleStyle() { return settings.documentStyle == DocumentStyle::Article; }

void writeRtfHeader(std::FILE* file) {
    rtfWriteTo(file, "{\\rtf1\\ansi \\deff0\n");
    rtfWriteTo(file, "{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fdecor Symbol;}{\\f2\\fswiss Arial;}\n");
    rtfWriteTo(file, "{\\f3\\fmodern Courier;}\n}\n{\\colortbl;\n");
    rtfWriteTo(file, "\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;\n");
    rtfWriteTo(file, "\\red0\\green255\\blue0;\n");
    rtfWriteTo(file, "\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;\n");
    rtfWriteTo(file, "\\red255\\green255\\blue255;}\n");
}

namespace {

// Whether a text chunk is nothing but blanks and line ends, which add no word to a line.
bool isBlank(const DocChunk& text) { return text.value().find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The chunk before the child at index that could leave a word on its line: a \label,
// which writes nothing, is passed over, so that a paragraph after "\section{A}\label{a}"
// does not begin with a space.
const DocChunk* wordBefore(ChunkRange<DocChunk> children, std::size_t index) {
    while (index-- > 0) {
        const DocChunk* c = children[index];
        if (c->kind != ChunkKind::Macro || c->name() != "label") return c;
    }
    return nullptr;
}

} // namespace

void prepareRtfText(DocChunk* chunk) {
    if (!chunk) return;
    // A loop with its own stack: the tree can be as deep as the input nests.
    struct Frame {
        DocChunk* chunk;
        std::size_t next;
        bool verbatim;
        // What the document goes on with after this chunk's last child: the chunk after
        // a font group or a plain group ("{\bf one\n}two"), else nothing, so that no
        // space is added at the end of a heading title or a label.
        const DocChunk* after;
        // Inside a heading's title, which ends no paragraph, whatever headings it holds.
        bool inHeading = false;
        // A heading came last among the children, and since then only labels and blanks.
        bool afterHeading = false;
    };
    std::vector<Frame> stack;
    auto visit = [&stack](DocChunk* c, const DocChunk* next, const DocChunk* before, HeadingBounds bounds,
                          bool inHeading, int headingLevel) {
        switch (c->kind) {
        case ChunkKind::Text:
            convertText(*c, next, before, bounds);
            break;
        case ChunkKind::Macro: {
            const std::string_view name = c->name();
            if (macroIgnored(name)) break;
            // \verb holds literal text, as the verbatim environment does.
            const bool verbatim =
                (name == "verbatim" || name == "verb") && findMacro(name);
            if (verbatim) rtfState.run.rtfInVerbatim = true;
            stack.push_back({c, 0, verbatim, rtfMacroStylesText(name) ? next : nullptr,
                             inHeading || headingLevel > 0});
            break;
        }
        case ChunkKind::Arg:
            stack.push_back({c, 0, false, next, inHeading});
            break;
        }
    };
    const auto levelOf = [](const DocChunk* c) {
        return c->kind == ChunkKind::Macro ? rtfHeadingLevel(c->name()) : 0;
    };
    visit(chunk, nullptr, nullptr, {}, false, levelOf(chunk));
    const bool linear = !rtfWinHelp();
    // The level looked up for the chunk after a text, which is the next child to visit.
    const DocChunk* looked = nullptr;
    int lookedLevel = 0;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto children = top.chunk->children();
        if (top.next < children.size()) {
            DocChunk* child = children[top.next++];
            const DocChunk* next = top.next < children.size() ? children[top.next] : top.after;
            const DocChunk* before = wordBefore(children, top.next - 1);
            const bool isText = child->kind == ChunkKind::Text;
            const bool isLabel = child->kind == ChunkKind::Macro && child->name() == "label";
            const bool nextIsLabel = next && next->kind == ChunkKind::Macro && next->name() == "label";
            const bool blank = isText && isBlank(*child);
            const bool passedOver = isLabel || (blank && (nextIsLabel || !continuesLine(next)));
            const int level = child == looked ? lookedLevel : levelOf(child);
            HeadingBounds bounds;
            bounds.afterHeading = top.afterHeading && isText && !passedOver;
            if (linear && !top.inHeading && isText && (!blank || endsInLine(before)) && next &&
                next->kind == ChunkKind::Macro) {
                looked = next;
                lookedLevel = levelOf(next);
                bounds.beforeSection = lookedLevel == 2;
            }
            if (!passedOver) top.afterHeading = !top.inHeading && level > 0;
            // The visit may add frames, which moves top.
            visit(child, next, before, bounds, top.inHeading, level);
        } else {
            if (top.verbatim) rtfState.run.rtfInVerbatim = false;
            stack.pop_back();
        }
    }
}

void pushFormat(std::string_view text) { rtfState.formatStack.emplace_back(text); }

void popFormat() {
    if (!rtfState.formatStack.empty()) rtfState.formatStack.pop_back();
}

void writeFormats() {
    const auto& stack = rtfState.formatStack;
    if (!stack.empty()) rtfOut(stack.back());
    const auto& r = rtfState.run;
    if (!r.inTabular && settings.parIndent > 0 && r.alignmentLevel == 0)
        rtfOut(rtfFormat("\\fi%d", settings.parIndent * 20));
    if (!stack.empty() || settings.parIndent > 0) rtfOut("\n");
}

bool rtfRun() {
    rtfState.run = RtfRunState{};
    if (!options.inputFileName || !options.outputFileName) return false;
    const bool winHelp = rtfWinHelp();

    prepareRtfText(reader.root.get());

    // The contents list and the output are staged beside their targets and put in place
    // by the run when it has succeeded; the WinHelp level files are working files,
    // joined into the output at the end. Linear RTF goes straight into the output.
    RtfFiles& f = rtfState.files;
    const std::string& output = *options.outputFileName;
    std::vector<RunFile> files = {{&run.contentsListFile, run.contentsFileName}};
    if (winHelp) {
        files.push_back({&f.chaptersFile, workingFilePath("chapters.rtf")});
        files.push_back({&f.sectionsFile, workingFilePath("sections.rtf")});
        files.push_back({&f.subsectionsFile, workingFilePath("subsections.rtf")});
        files.push_back({&f.subsubsectionsFile, workingFilePath("subsubsections.rtf")});
    } else {
        files.push_back({&f.chaptersFile, output});
    }
    auto closeAll = [&files]() {
        bool ok = true;
        for (auto& rf : files)
            if (!closeWrittenFile(*rf.file, rf.path)) ok = false;
        return ok;
    };
    auto removeWorkingFiles = [&files, winHelp]() {
        if (!winHelp) return;
        for (std::size_t i = 1; i < files.size(); ++i) ::unlink(files[i].path.c_str());
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool staged = i == 0 || !winHelp;
        *files[i].file = staged ? runOutputs.stage(files[i].path) : openWorkingFile(files[i].path);
        if (!*files[i].file) {
            reportError("Cannot create file " + files[i].path + ".");
            closeAll();
            removeWorkingFiles();
            return false;
        }
    }

    writeRtfHeader(f.chaptersFile);
    rtfWriteTo(f.chaptersFile, "\\f2\\fs20\n");
    setOutputFile(f.chaptersFile);
    reportInfo("Converting...");
    traverseDocument();
    setOutputFile(nullptr);

    if (winHelp) {
        rtfWriteTo(f.chaptersFile, "\\page\n");
        rtfWriteTo(f.sectionsFile, "\\page\n");
        rtfWriteTo(f.subsectionsFile, "\\page\n");
        rtfWriteTo(f.subsubsectionsFile, "\\page\n}\n");
    } else {
        rtfWriteTo(f.chaptersFile, "}\n");
    }
    if (!winHelp) return closeAll();
    // The level files stay open to be read back into the output.
    bool ok = closeWrittenFile(*files[0].file, files[0].path);
    for (std::size_t i = 1; i < files.size(); ++i)
        if (!flushWrittenFile(*files[i].file, files[i].path)) ok = false;
    if (ok) ok = joinIntoOutput(std::span(files).subspan(1), output);
    if (!closeAll()) ok = false;
    removeWorkingFiles();
    return ok;
}

void resetRtfHeadingCounters() { rtfState.counters = RtfHeadingCounters{}; }

void clearHeadingWritten() { rtfState.run.headingWritten = false; }

void resetRtfWriterState() {
    for (std::FILE* file : {rtfState.files.chaptersFile, rtfState.files.sectionsFile,
                            rtfState.files.subsectionsFile, rtfState.files.subsubsectionsFile})
        if (file) std::fclose(file);
    rtfState = RtfWriterState{};
}
