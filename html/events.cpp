#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "html/html.h"
#include "html/html_state.h"
#include "reader/messages.h"
#include "reader/name_table.h"
#include "reader/source.h"
#include "reader/text_input.h"
#include "reader/traversal.h"
#include "services/conversion_run.h"
#include "services/defaults.h"
#include "services/references.h"
#include "services/settings.h"
#include "services/text_file.h"

namespace {

enum class HtmlMacro : std::uint8_t {
    Chapter,
    Section,
    Subsection,
    Subsubsection,
    References,
    FunctionDoc,
    Void,
    Ostrel,
    Pelorus,
    Ampersand,
    LineBreak,
    RtfSpace,
    List,
    Par,
    Verbatim,
    NoMarkup,
    Large,
    Bold,
    Italic,
    Typewriter,
    Item,
    MakeTitle,
    HelpRef,
    Bibliography,
    HorizontalRule,
    TableOfContents,
    Table,
    Cell,
    Other,
};

enum class HtmlArgument : std::uint8_t {
    HeadingTitle,
    Func,
    ClipsFunc,
    PFunc,
    Param,
    CParam,
    Member,
    HelpRef,
    Picture,
    Item,
    BibItem,
    Table,
    Other,
};

template <typename Kind>
using KindTable = NameTable<Kind>;

HtmlMacro htmlMacroKind(std::string_view name) {
    static const KindTable<HtmlMacro> table = {
        {"chapter", HtmlMacro::Chapter},
        {"chapter*", HtmlMacro::Chapter},
        {"myheading", HtmlMacro::Chapter},
        {"section", HtmlMacro::Section},
        {"section*", HtmlMacro::Section},
        {"gloss", HtmlMacro::Section},
        {"problem", HtmlMacro::Section},
        {"subsection", HtmlMacro::Subsection},
        {"subsection*", HtmlMacro::Subsection},
        {"membersection", HtmlMacro::Subsection},
        {"functionsection", HtmlMacro::Subsection},
        {"subsubsection", HtmlMacro::Subsubsection},
        {"references", HtmlMacro::References},
        {"func", HtmlMacro::FunctionDoc},
        {"pfunc", HtmlMacro::FunctionDoc},
        {"clipsfunc", HtmlMacro::FunctionDoc},
        {"member", HtmlMacro::FunctionDoc},
        {"void", HtmlMacro::Void},
        {"ostrel", HtmlMacro::Ostrel},
        {"pelorus", HtmlMacro::Pelorus},
        {"&", HtmlMacro::Ampersand},
        {"\\", HtmlMacro::LineBreak},
        {"rtfsp", HtmlMacro::RtfSpace},
        {"itemize", HtmlMacro::List},
        {"enumerate", HtmlMacro::List},
        {"description", HtmlMacro::List},
        {"par", HtmlMacro::Par},
        {"verbatim", HtmlMacro::Verbatim},
        {"centerline", HtmlMacro::NoMarkup},
        {"center", HtmlMacro::NoMarkup},
        {"flushleft", HtmlMacro::NoMarkup},
        {"flushright", HtmlMacro::NoMarkup},
        {"small", HtmlMacro::NoMarkup},
        {"tiny", HtmlMacro::NoMarkup},
        {"normalsize", HtmlMacro::NoMarkup},
        {"large", HtmlMacro::NoMarkup},
        {"sc", HtmlMacro::NoMarkup},
        {"LARGE", HtmlMacro::Large},
        {"Large", HtmlMacro::Large},
        {"bf", HtmlMacro::Bold},
        {"it", HtmlMacro::Italic},
        {"tt", HtmlMacro::Typewriter},
        {"verb", HtmlMacro::Typewriter},
        {"item", HtmlMacro::Item},
        {"maketitle", HtmlMacro::MakeTitle},
        {"helpref", HtmlMacro::HelpRef},
        {"helprefn", HtmlMacro::HelpRef},
        {"bibliography", HtmlMacro::Bibliography},
        {"hrule", HtmlMacro::HorizontalRule},
        {"tableofcontents", HtmlMacro::TableOfContents},
        {"tabular", HtmlMacro::Table},
        {"supertabular", HtmlMacro::Table},
        {"_&", HtmlMacro::Cell},
    };
    const HtmlMacro* found = table.find(name);
    return found ? *found : HtmlMacro::Other;
}

HtmlArgument htmlArgumentKind(std::string_view name) {
    static const KindTable<HtmlArgument> table = {
        {"chapter", HtmlArgument::HeadingTitle},
        {"chapter*", HtmlArgument::HeadingTitle},
        {"myheading", HtmlArgument::HeadingTitle},
        {"section", HtmlArgument::HeadingTitle},
        {"section*", HtmlArgument::HeadingTitle},
        {"subsection", HtmlArgument::HeadingTitle},
        {"subsection*", HtmlArgument::HeadingTitle},
        {"subsubsection", HtmlArgument::HeadingTitle},
        {"subsubsection*", HtmlArgument::HeadingTitle},
        {"gloss", HtmlArgument::HeadingTitle},
        {"membersection", HtmlArgument::HeadingTitle},
        {"functionsection", HtmlArgument::HeadingTitle},
        {"func", HtmlArgument::Func},
        {"clipsfunc", HtmlArgument::ClipsFunc},
        {"pfunc", HtmlArgument::PFunc},
        {"param", HtmlArgument::Param},
        {"cparam", HtmlArgument::CParam},
        {"member", HtmlArgument::Member},
        {"helpref", HtmlArgument::HelpRef},
        {"helprefn", HtmlArgument::HelpRef},
        {"psboxto", HtmlArgument::Picture},
        {"image", HtmlArgument::Picture},
        {"item", HtmlArgument::Item},
        {"bibitem", HtmlArgument::BibItem},
        {"tabular", HtmlArgument::Table},
        {"supertabular", HtmlArgument::Table},
    };
    const HtmlArgument* found = table.find(name);
    return found ? *found : HtmlArgument::Other;
}

void emit(std::string_view text) { outputText(text, false); }

// Writes the start text at the start event and the end text at the end event.
void emitPair(bool isStart, std::string_view start, std::string_view end) {
    emit(isStart ? start : end);
}

// The same for a tag that text between the events may carry onto another page: a
// heading closes it on the page it leaves and opens it again on its own.
void tagPair(bool isStart, std::string_view start, std::string_view end) {
    if (isStart)
        htmlState.run.tags.open(start, end);
    else
        htmlState.run.tags.close(end);
}

struct HeadingForm {
    std::string_view entryStart; // filled with the page name and the topic
    std::string_view entryEnd;
    std::string_view headingOpen; // filled with the topic
    std::string_view headingClose;
    std::string_view prefix;
};

constexpr std::string_view contentsEntryStart = "\n<LI><A HREF=\"%s#%s\">\n";
constexpr std::string_view contentsEntryEnd = "\n</A>\n";
constexpr std::string_view pageEntryStart = "\n<A HREF=\"%s#%s\">\n<B>";
constexpr std::string_view pageEntryEnd = "</B>\n</A><P>\n";
constexpr std::string_view h2Open = "<A NAME=\"%s\">\n<H2>";
constexpr std::string_view h2Close = "</H2>\n</A>\n";

bool sectionsAreTopLevel() { return settings.documentStyle == DocumentStyle::Article; }

HeadingForm headingForm(int level) {
    switch (level) {
    case 1: return {contentsEntryStart, contentsEntryEnd, h2Open, h2Close, "chapter"};
    case 2:
        if (sectionsAreTopLevel())
            return {contentsEntryStart, contentsEntryEnd, h2Open, h2Close, "section"};
        return {pageEntryStart, pageEntryEnd, h2Open, h2Close, "section"};
    case 3: return {pageEntryStart, pageEntryEnd, h2Open, h2Close, "subsection"};
    default: break;
    }
    return {pageEntryStart, pageEntryEnd, "<A NAME=\"%s\">\n<H3>", "</H3>\n</A>\n", "subsubsection"};
}

// The page that links to a heading's page: the page one level up, or, while no heading of
// that level has come (a report whose first heading is a section), the nearest page above
// it, so that every page can be reached; the contents list at the top.
std::FILE* parentFile(int level) {
    if (level == 1 || (level == 2 && sectionsAreTopLevel())) return run.contentsListFile;
    for (int up = level - 1; up >= 1; --up)
        if (htmlPage(up).file) return htmlPage(up).file;
    return run.contentsListFile;
}

// Fills each "%s" of a pattern in turn with the next value.
std::string fill(std::string_view pattern, std::string_view first, std::string_view second = {}) {
    std::string out;
    std::string_view values[] = {first, second};
    std::size_t used = 0;
    std::size_t at = 0;
    for (std::size_t mark = pattern.find("%s"); mark != std::string_view::npos;
         mark = pattern.find("%s", at)) {
        out += pattern.substr(at, mark - at);
        if (used < 2) out += values[used++];
        at = mark + 2;
    }
    out += pattern.substr(at);
    return out;
}

// Writes the entry text to the parent only and the heading text to the page only, then
// the title to both.
void writeLinkedHeading(std::FILE* parent, std::FILE* page, const std::string& entryStart,
                        const std::string& headingOpen, std::string_view title,
                        const DocChunk* titleChunk, std::string_view entryEnd,
                        std::string_view headingClose) {
    setOutputFile(parent);
    emit(entryStart);
    setOutputFile(page);
    emit(headingOpen);
    setOutputFiles(parent, page);
    if (titleChunk)
        writeHtmlChunk(titleChunk);
    else
        emit(title);
    setOutputFile(parent);
    emit(entryEnd);
    setOutputFile(page);
    emit(headingClose);
}

// A heading inside a heading's title (a title that runs on, a misread macro) is written as
// its title's text: a page cannot begin inside the heading of another.
void startHeading(int level) {
    if (htmlState.run.headingDepth++ > 0) return;
    // A heading whose title argument was never captured must not show an earlier title.
    htmlState.run.headingTitleChunk = nullptr;
    htmlState.run.tags.suspend();
    openHtmlPage(level);
    setOutputFile(nullptr);
}

void endHeading(int level) {
    int& depth = htmlState.run.headingDepth;
    if (depth > 1) {
        --depth;
        return;
    }
    std::string topic = makeTopicName(followingChunks());
    HtmlPage& page = htmlPage(level);
    HeadingForm form = headingForm(level);
    addReference(topic, page.name, std::string(form.prefix), 0, 0, 0, 0);
    const DocChunk* title = htmlState.run.headingTitleChunk;

    setOutputFile(page.file);
    emit("<title>");
    writeHtmlChunk(title);
    emit("</title>\n");

    std::string pageName = htmlLinkTarget(page.name.value_or(""));
    std::FILE* parent = parentFile(level);
    if (parent == run.contentsListFile) {
        form.entryStart = contentsEntryStart;
        form.entryEnd = contentsEntryEnd;
    }
    writeLinkedHeading(parent, page.file, fill(form.entryStart, pageName, htmlFragment(topic)),
                       fill(form.headingOpen, htmlEscapedText(topic)), {}, title, form.entryEnd,
                       form.headingClose);
    setOutputFile(page.file);
    htmlState.run.tags.resume();
    if (depth > 0) --depth;
}

void startReferencesPage() {
    int level = sectionsAreTopLevel() ? 2 : 1;
    htmlState.run.tags.suspend();
    openHtmlPage(level);
    HtmlPage& page = htmlPage(level);
    setOutputFile(page.file);
    emit("<title>References</title>\n");
    writeLinkedHeading(run.contentsListFile, page.file,
                       fill(contentsEntryStart, htmlLinkTarget(page.name.value_or("")), "references"),
                       fill(h2Open, "references"), "References", nullptr, contentsEntryEnd,
                       h2Close);
    setOutputFile(page.file);
    htmlState.run.tags.resume();
    htmlState.run.tags.open("<DL>\n", "</DL>\n");
    htmlState.run.referencesListOpen = true;
}

void openList(std::string_view name) {
    ListKind kind = name == "enumerate" ? ListKind::Enumerate
                    : name == "itemize" ? ListKind::Itemize
                                        : ListKind::Description;
    htmlState.listStack.push_back(ListRecord{kind, 0});
    switch (kind) {
    case ListKind::Enumerate: tagPair(true, "<OL>\n", "</OL>\n"); break;
    case ListKind::Itemize: tagPair(true, "<UL>\n", "</UL>\n"); break;
    case ListKind::Description: tagPair(true, "<DL>\n", "</DL>\n"); break;
    }
}

void closeList() {
    auto& stack = htmlState.listStack;
    if (stack.empty()) return;
    switch (stack.back().listKind) {
    case ListKind::Enumerate: tagPair(false, "<OL>\n", "</OL>\n"); break;
    case ListKind::Itemize: tagPair(false, "<UL>\n", "</UL>\n"); break;
    case ListKind::Description: tagPair(false, "<DL>\n", "</DL>\n"); break;
    }
    stack.pop_back();
}

void markItem() {
    auto& stack = htmlState.listStack;
    if (stack.empty()) return;
    ListRecord& list = stack.back();
    ++list.itemCount;
    if (list.listKind != ListKind::Description) {
        emit("<LI>");
        return;
    }
    // Cleared before it is written: a label holding an \item of its own would otherwise
    // write itself again without end.
    if (const DocChunk* label = std::exchange(htmlState.run.pendingItemLabel, nullptr)) {
        emit("<DT>");
        writeHtmlChunk(label);
        emit("\n");
    }
    emit("<DD>");
}

void writeTitleBlock() {
    if (!settings.titleChunk || !settings.authorChunk || htmlState.run.writingTitleBlock) return;
    htmlState.run.writingTitleBlock = true;
    emit("<H1>");
    writeHtmlChunk(settings.titleChunk);
    emit("</H1><P>\n\n");
    emit("<H3>");
    writeHtmlChunk(settings.authorChunk);
    emit("</H3><P>\n\n");
    if (settings.dateChunk) {
        emit("<H3>");
        writeHtmlChunk(settings.dateChunk);
        emit("</H3><P>\n\n");
    }
    htmlState.run.writingTitleBlock = false;
}


// The last argument is the label, the one before it the link text, and an optional one
// the file that replaces the registered page.
bool helpRefArgument(std::int16_t argNo, bool isStart) {
    std::int16_t count = currentArgCount();
    HtmlRunState& state = htmlState.run;
    if (isCurrentArgOptional()) {
        if (isStart) state.linkFileChunk = currentArgChunk();
        return false;
    }
    if (argNo == count - 1) {
        if (isStart) state.linkTextChunk = currentArgChunk();
        return false;
    }
    if (argNo != count) return true;
    if (!isStart) return false;
    std::string label = currentArgText();
    const RefEntry* entry = lookupReference(label);
    if (!entry) return false;
    std::optional<std::string> file = entry->fileName;
    if (file == "??") file.reset();
    emit("<A HREF=\"");
    if (state.linkFileChunk) {
        writeHtmlChunk(state.linkFileChunk);
        emit("#");
    } else if (file) {
        emit(htmlLinkTarget(*file));
        emit("#");
    }
    emit(htmlFragment(label));
    emit("\">");
    if (state.linkTextChunk) writeHtmlChunk(state.linkTextChunk);
    emit("</A>");
    return false;
}

// The file that a page can show for a picture the document names, or empty. The name is
// taken as LaTeX's graphics take it: as written, or without an extension, the first file
// of that base name in a format that browsers show, looked for where the document's own
// files are found.
std::string viewablePicture(const std::string& name) {
    static constexpr std::string_view viewable[] = {".png", ".jpg", ".jpeg", ".gif", ".svg", ".bmp", ".webp"};
    std::string base = name;
    stripExtension(base);
    const std::string_view extension = std::string_view(name).substr(base.size());
    if (std::find(std::begin(viewable), std::end(viewable), extension) != std::end(viewable))
        if (std::string found = findInputFile(name); !found.empty()) return found;
    for (std::string_view candidate : viewable)
        if (std::string found = findInputFile(base + std::string(candidate)); !found.empty()) return found;
    return {};
}

// A file as a link from the folder of the pages.
std::string linkFromPages(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path pages = std::filesystem::absolute(directoryPart(*options.outputFileName), ec);
    const std::filesystem::path link = std::filesystem::absolute(file, ec).lexically_relative(pages);
    return ec || link.empty() ? file : link.generic_string();
}

bool pictureArgument(std::int16_t argNo, bool isStart) {
    // \psboxto{file} names its picture in its only argument: the page shows it in place,
    // as the RTF writers embed it. A picture that no browser shows (PostScript, PDF) or
    // that is missing would be a broken image: its name is written as the RTF writers
    // write it for a picture they cannot embed.
    if (argNo == 1 && currentArgCount() == 1 && !isCurrentArgOptional()) {
        if (!isStart) return false;
        const std::string name = currentArgText();
        const std::string file = viewablePicture(name);
        if (file.empty()) {
            emit("(Insert image file " + htmlEscapedText(name) + ")\n");
        } else {
            emit("<IMG SRC=\"" + htmlLinkTarget(linkFromPages(file)) + "\" ALT=\"Picture\"><P>\n");
            reader.filesRead.push_back({file, FileRead::Kind::Picture});
        }
        return false;
    }
    if (argNo != 2) return false;
    emitPair(isStart, "<A HREF=\"", "\">Picture<P>\n");
    return true;
}

} // namespace

void copyPreviousContents() {
    htmlState.run.contentsCopied = true;
    if (!chargeCopiedFile(run.contentsFileName)) return;
    if (appendFileTo(htmlState.run.contentsPageFile, run.contentsFileName) == FileCopy::Missing) {
        emit("RUN QUILLON AGAIN FOR CONTENTS PAGE\n");
        reportInfo("Run Quillon again to include contents page.");
    }
}

void htmlMacroEvent(std::string_view name, std::int16_t argCount, bool isStart) {
    switch (htmlMacroKind(name)) {
    case HtmlMacro::Chapter: isStart ? startHeading(1) : endHeading(1); break;
    case HtmlMacro::Section: isStart ? startHeading(2) : endHeading(2); break;
    case HtmlMacro::Subsection: isStart ? startHeading(3) : endHeading(3); break;
    case HtmlMacro::Subsubsection: isStart ? startHeading(4) : endHeading(4); break;
    case HtmlMacro::References:
        if (isStart) startReferencesPage();
        break;
    case HtmlMacro::FunctionDoc:
        // Before any subsection there is no page to move to, and the function's text and
        // all after it would be lost: it stays where it is.
        if (std::FILE* page = htmlPage(3).file) htmlState.run.tags.moveOutput(page);
        break;
    case HtmlMacro::Void:
        if (isStart) emit("<B>void</B>"); else defaultMacroEvent(name, argCount, isStart);
        break;
    case HtmlMacro::Ostrel:
        if (isStart) emit("OSTREL"); else defaultMacroEvent(name, argCount, isStart);
        break;
    case HtmlMacro::Pelorus:
        if (isStart) emit("peLORUS"); else defaultMacroEvent(name, argCount, isStart);
        break;
    case HtmlMacro::Ampersand:
        if (isStart) emit("&amp;"); else defaultMacroEvent(name, argCount, isStart);
        break;
    case HtmlMacro::LineBreak:
        // In a table the line break ends a row; elsewhere it is a plain line end.
        if (isStart)
            emit(htmlState.run.tableDepth > 0 ? "</TD></TR>\n<TR><TD>" : "\n");
        else
            defaultMacroEvent(name, argCount, isStart);
        break;
    case HtmlMacro::RtfSpace:
        if (!isStart) defaultMacroEvent(name, argCount, isStart);
        break;
    case HtmlMacro::List: isStart ? openList(name) : closeList(); break;
    case HtmlMacro::Par:
        if (isStart) emit("<P>\n");
        break;
    case HtmlMacro::Verbatim: tagPair(isStart, "<PRE>\n", "</PRE>\n"); break;
    case HtmlMacro::NoMarkup: break;
    case HtmlMacro::Large: tagPair(isStart, "<H1>", "</H1>"); break;
    case HtmlMacro::Bold: tagPair(isStart, "<B>", "</B>"); break;
    case HtmlMacro::Italic: tagPair(isStart, "<I>", "</I>"); break;
    case HtmlMacro::Typewriter: tagPair(isStart, "<TT>", "</TT>"); break;
    case HtmlMacro::Item:
        if (!isStart) markItem();
        break;
    case HtmlMacro::MakeTitle:
        if (isStart) writeTitleBlock();
        break;
    case HtmlMacro::HelpRef:
        if (isStart) htmlState.run.linkFileChunk = htmlState.run.linkTextChunk = nullptr;
        break;
    case HtmlMacro::Bibliography:
        defaultMacroEvent(name, argCount, isStart);
        // Only a References page opened the list; without entries there is none to close.
        if (!isStart && std::exchange(htmlState.run.referencesListOpen, false))
            htmlState.run.tags.close("</DL>\n");
        break;
    case HtmlMacro::HorizontalRule:
        if (isStart)
            emit("<P>------------------------------------------------------------------<P>\n");
        break;
    case HtmlMacro::TableOfContents:
        if (isStart) copyPreviousContents();
        break;
    case HtmlMacro::Table:
        // A table of cells, so that the columns of a row do not run into one word.
        if (isStart) ++htmlState.run.tableDepth;
        tagPair(isStart, "\n<TABLE BORDER=1>\n<TR><TD>", "</TD></TR>\n</TABLE>\n");
        if (!isStart) --htmlState.run.tableDepth;
        break;
    case HtmlMacro::Cell:
        if (isStart && htmlState.run.tableDepth > 0)
            emit("</TD><TD>");
        else
            defaultMacroEvent(name, argCount, isStart);
        break;
    case HtmlMacro::Other: defaultMacroEvent(name, argCount, isStart); break;
    }
}

bool htmlArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart) {
    switch (htmlArgumentKind(name)) {
    case HtmlArgument::HeadingTitle:
        // A heading inside the title keeps the title of the heading around it.
        if (argNo == 1 && !isStart && htmlState.run.headingDepth <= 1)
            htmlState.run.headingTitleChunk = currentArgChunk();
        return true;
    case HtmlArgument::Func:
        if (argNo == 1) tagPair(isStart, "<B>", "</B> ");
        if (argNo == 2) tagPair(isStart, "<B>", "</B>");
        if (argNo == 3) emitPair(isStart, "(", ")");
        return true;
    case HtmlArgument::ClipsFunc:
        if (argNo == 1) tagPair(isStart, "<B>", "</B> ");
        if (argNo == 2 && isStart) emit("( ");
        if (argNo == 3 && !isStart) emit(")");
        return true;
    case HtmlArgument::PFunc:
        if (argNo == 1 && !isStart) emit(" ");
        if (argNo == 2) emitPair(isStart, "(*", ")");
        if (argNo == 3) emitPair(isStart, "(", ")");
        return true;
    case HtmlArgument::Param:
        if (argNo == 1) tagPair(isStart, "<B>", "</B>");
        if (argNo == 2) tagPair(isStart, "<I>", "</I>");
        return true;
    case HtmlArgument::CParam:
        if (argNo == 1) tagPair(isStart, "<B>", "</B> ");
        if (argNo == 2) tagPair(isStart, "<I>", "</I>");
        return true;
    case HtmlArgument::Member:
        if (argNo == 1 && !isStart) emit(" ");
        return true;
    case HtmlArgument::HelpRef: return helpRefArgument(argNo, isStart);
    case HtmlArgument::Picture: return pictureArgument(argNo, isStart);
    case HtmlArgument::Item:
        if (!isCurrentArgOptional()) return true;
        if (isStart) htmlState.run.pendingItemLabel = currentArgChunk();
        return !isStart;
    case HtmlArgument::BibItem:
        if (argNo == 1 && isStart) emit("\n<DT>");
        if (argNo == 2) emitPair(isStart, "\n<DD>", "<P>\n");
        return true;
    case HtmlArgument::Table:
        // The column specification is for the typesetter; the body is the table.
        if (argNo == 1) return false;
        return true;
    case HtmlArgument::Other: break;
    }
    return defaultArgumentEvent(name, argNo, isStart);
}
