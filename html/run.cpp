#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "html/html.h"
#include "html/html_state.h"
#include "reader/messages.h"
#include "reader/source.h"
#include "reader/text_scan.h"
#include "reader/traversal.h"
#include "services/characters.h"
#include "services/conversion_run.h"
#include "services/output_set.h"
#include "services/text_file.h"

HtmlWriterState htmlState;

void resetHtmlWriterState() {
    if (htmlState.run.contentsPageFile) std::fclose(htmlState.run.contentsPageFile);
    for (auto& page : htmlState.pages)
        if (page.file) std::fclose(page.file);
    htmlState = HtmlWriterState{};
}

namespace {

void writeFileText(std::FILE* file, std::string_view text) {
    if (file && !text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

// Closes every file of the run, checking that each was written whole.
bool closeRunFiles() {
    setOutputFile(nullptr);
    bool ok = closeWrittenFile(htmlState.run.contentsPageFile, htmlState.run.contentsPageName);
    ok = closeWrittenFile(run.contentsListFile, run.contentsFileName) && ok;
    for (auto& page : htmlState.pages) {
        ok = closeWrittenFile(page.file, page.path) && ok;
        page.descriptor = nullptr;
    }
    return ok;
}

void writeTitleElement() {
    std::FILE* contentsPage = htmlState.run.contentsPageFile;
    if (settings.titleChunk) {
        setOutputFile(contentsPage);
        outputText("\n<TITLE>", false);
        writeHtmlChunk(settings.titleChunk);
        outputText("</TITLE>\n", false);
    } else {
        writeFileText(contentsPage,
                      "<TITLE>" + htmlEscapedText(namePart(run.outputBaseName)) + "</TITLE>\n\n");
    }
}

// A page's stream writes through a descriptor that the next page replaces.
ssize_t writePageBytes(void* cookie, const char* data, std::size_t size) {
    const int descriptor = *static_cast<int*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        // Anything short of the whole marks the stream as failed.
        if (written <= 0) return -1;
        done += static_cast<std::size_t>(written);
    }
    return static_cast<ssize_t>(done);
}

int closePageDescriptor(void* cookie) {
    auto* descriptor = static_cast<int*>(cookie);
    const int result = ::close(*descriptor);
    delete descriptor;
    return result;
}

std::FILE* openPageStream(int fd, int*& descriptor) {
    auto* cookie = new int(fd);
    std::FILE* file = fopencookie(cookie, "w", {nullptr, writePageBytes, nullptr, closePageDescriptor});
    if (!file) {
        delete cookie;
        return nullptr;
    }
    descriptor = cookie;
    return file;
}

void failPageOpen(const std::string& path) {
    reportError("Cannot open page file " + path + "!");
    htmlState.run.pageOpenFailed = true;
}

} // namespace

void writeHtmlChunk(const DocChunk* chunk) { traverseChunk(chunk, nullptr, true); }

std::string htmlFragment(std::string_view label) {
    constexpr std::string_view hexDigits = "0123456789ABCDEF";
    constexpr std::string_view encoded = " \"#%<>`&";
    std::string fragment;
    fragment.reserve(label.size());
    for (char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || encoded.find(c) != std::string_view::npos) {
            fragment += '%';
            fragment += hexDigits[byte >> 4];
            fragment += hexDigits[byte & 0xF];
        } else {
            fragment += c;
        }
    }
    return fragment;
}

std::string htmlLinkTarget(std::string_view fileName) {
    constexpr std::string_view hexDigits = "0123456789ABCDEF";
    std::string target;
    target.reserve(fileName.size());
    for (char c : fileName) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            target += c;
        } else {
            target += '%';
            target += hexDigits[byte >> 4];
            target += hexDigits[byte & 0xF];
        }
    }
    return target;
}

namespace {

// What each byte becomes in a page: the characters that markup would read as entities,
// every other byte itself (an empty entry).
constexpr std::array<std::string_view, 256> htmlEscapes = [] {
    std::array<std::string_view, 256> table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    return table;
}();

constexpr StopSet htmlEscaped("&<>\"");

} // namespace

std::string htmlEscapedText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = htmlEscaped.find(text, 0); i < text.size();
         i = htmlEscaped.find(text, copied)) {
        escaped.append(text, copied, i - copied);
        escaped += htmlEscapes[static_cast<unsigned char>(text[i])];
        copied = i + 1;
    }
    escaped.append(text, copied, std::string_view::npos);
    return escaped;
}

void openHtmlPage(int level) {
    // Headings inside re-walked titles open pages again and again; a page costs the walk
    // as much output as a few kilobytes of text, so their number stays bounded.
    constexpr std::int64_t pageCost = 4096;
    if (!chargeWalkOutput(pageCost)) return;
    HtmlPage& page = htmlPage(level);
    ++htmlState.run.pageCounter;
    std::string path = run.outputBaseName + std::to_string(htmlState.run.pageCounter) + ".html";
    page.name = namePart(path);

    // Open the new page first: if that fails, the old stream stays valid for everything
    // that still writes to it. Each page is staged beside its target and put in place by
    // the run when it has succeeded.
    const int fresh = runOutputs.stageDescriptor(path);
    if (fresh < 0) {
        failPageOpen(path);
        return;
    }
    if (!page.file) {
        page.file = openPageStream(fresh, page.descriptor);
        if (!page.file) {
            ::close(fresh);
            failPageOpen(path);
            return;
        }
        page.path = std::move(path);
        return;
    }
    // The stream moves onto the new file in place: the heading and bibliography code
    // hold this FILE*. What the old page could not take shows in its flush, or in its
    // close, which some file systems report only then.
    bool written = std::fflush(page.file) == 0 && !std::ferror(page.file);
    if (::close(*page.descriptor) != 0) written = false;
    *page.descriptor = fresh;
    if (!written) {
        if (!runOutputs.failed()) reportError("Cannot write file " + page.path + ".");
        runOutputs.fail();
    }
    page.path = std::move(path);
    // A fresh page starts without the old one's error, as a newly opened stream would.
    std::clearerr(page.file);
}

void prepareHtmlText(DocChunk& chunk) {
    // An explicit stack: the tree may be deeper than the call stack allows. An entry
    // without a chunk marks the end of a verbatim or \verb macro's subtree.
    enum class Ends : std::uint8_t { Nothing, Verbatim, Verb };
    struct Pending {
        DocChunk* chunk;
        Ends ends;
    };
    std::vector<Pending> pending{{&chunk, Ends::Nothing}};
    auto pushChildren = [&pending](DocChunk& parent) {
        const auto children = parent.children();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({*child, Ends::Nothing});
    };
    HtmlRunState& state = htmlState.run;
    while (!pending.empty()) {
        Pending at = pending.back();
        pending.pop_back();
        if (!at.chunk) {
            if (at.ends == Ends::Verbatim) state.htmlInVerbatim = false;
            if (at.ends == Ends::Verb) state.htmlInVerb = false;
            continue;
        }
        switch (at.chunk->kind) {
        case ChunkKind::Macro: {
            const std::string_view name = at.chunk->name();
            if (macroIgnored(name)) break;
            if ((name == "verbatim" || name == "verb") && findMacro(name)) {
                const bool verb = name == "verb";
                (verb ? state.htmlInVerb : state.htmlInVerbatim) = true;
                pending.push_back({nullptr, verb ? Ends::Verb : Ends::Verbatim});
            }
            pushChildren(*at.chunk);
            break;
        }
        case ChunkKind::Arg:
            pushChildren(*at.chunk);
            break;
        case ChunkKind::Text:
            if (!at.chunk->value().empty()) convertHtmlText(*at.chunk);
            break;
        }
    }
}

namespace {

// The bytes that body text rewrites; verbatim and \verb text only has its markup
// characters escaped, with the same table as every other text.
constexpr StopSet textSpecials("\n`&<>\"");

} // namespace


// Pages declare no character set, so a character beyond ASCII goes as a numeric
// reference, which every reader takes as the same character.
std::string htmlCharacters(std::string_view text) {
    return encodedCharacters(text, [](char32_t code, std::string& to) {
        to += "&#";
        to += std::to_string(static_cast<std::uint32_t>(code));
        to += ';';
    });
}

// Text that no chunk holds, as the fields of a bibliography, written as body text is.
void htmlPlainText(std::string_view text) { outputText(htmlCharacters(htmlEscapedText(text)), false); }

void convertHtmlText(DocChunk& textChunk) {
    const bool literal = htmlState.run.htmlInVerbatim || htmlState.run.htmlInVerb;
    const StopSet& specials = literal ? htmlEscaped : textSpecials;
    const std::string_view text = textChunk.value();
    const bool wide = holdsNonAscii(text);
    std::size_t i = specials.find(text, 0);
    if (i == text.size() && !wide) return;
    std::string converted;
    converted.reserve(text.size() + 16);
    std::size_t copied = 0;
    for (; i < text.size(); i = specials.find(text, i)) {
        converted.append(text, copied, i - copied);
        const char c = text[i];
        if (c == '\n') {
            const bool paragraph = i + 1 < text.size() && text[i + 1] == '\n';
            // After a carriage return the second line feed is read again.
            const bool crParagraph = !paragraph && i + 2 < text.size() && text[i + 1] == '\r' &&
                                     text[i + 2] == '\n';
            if (paragraph || crParagraph) {
                converted += "<P>\n\n";
                i += 2;
            } else {
                converted += c;
                ++i;
            }
        } else if (c == '`') {
            const bool doubled = i + 1 < text.size() && text[i + 1] == '`';
            converted += doubled ? '"' : '\'';
            i += doubled ? 2 : 1;
        } else {
            converted += htmlEscapes[static_cast<unsigned char>(c)];
            ++i;
        }
        copied = i;
    }
    converted.append(text, copied, std::string_view::npos);
    if (wide)
        textChunk.setValue(htmlCharacters(converted));
    else
        textChunk.setValue(converted);
}

bool htmlRun() {
    HtmlRunState& state = htmlState.run;
    state = HtmlRunState{};
    if (!options.inputFileName || !options.outputFileName) return false;

    if (reader.root) prepareHtmlText(*reader.root);

    state.contentsPageName = run.outputBaseName + "_contents.html";
    state.contentsPageFile = runOutputs.stage(state.contentsPageName);
    run.contentsListFile = runOutputs.stage(run.contentsFileName);
    if (!state.contentsPageFile || !run.contentsListFile) {
        closeRunFiles();
        reportError("Cannot open output file! (" + *options.outputFileName + ")");
        return false;
    }
    writeFileText(run.contentsListFile, "<P><P><H1>Contents</H1><P><P>\n");
    writeFileText(run.contentsListFile, "<UL>\n");

    setOutputFile(state.contentsPageFile);
    reportInfo("Converting...");
    traverseDocument();

    writeTitleElement();
    // Without \tableofcontents nothing on the contents page would lead to the pages.
    if (!state.contentsCopied && state.pageCounter > 0) {
        setOutputFile(state.contentsPageFile);
        copyPreviousContents();
    }
    writeFileText(run.contentsListFile, "</UL>\n\n");
    bool ok = closeRunFiles();
    return ok && !state.pageOpenFailed;
}
