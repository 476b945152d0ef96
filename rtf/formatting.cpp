/*
 * Turns the start and end events of macros into RTF control words and answers questions about
 * macro names. rtfMacroEvent maps a name to a kind; many kinds write an opening text at the start
 * and its closing at the end, while lists, alignments and titles also change counters and flags in
 * rtfState.run. Because \pard clears paragraph formatting, blocks push their formats and
 * writeFormats brings them back afterwards. Argument events come between a macro's two events and
 * leave the function name and item label that the end events here write.
 */
#include <string>
#include <string_view>
#include <utility>

#include "reader/name_table.h"
#include "reader/traversal.h"
#include "rtf/rtf.h"
#include "rtf/rtf_internal.h"
#include "services/defaults.h"
#include "services/settings.h"

namespace {

// A starred heading has its own kind so that it can be written without a number, while macros with
// the same output, such as \it and \em, share one. A new kind also counts as breaking the line
// unless rtfMacroBreaksLine lists it.
enum class RtfMacro : std::uint8_t {
    Chapter,
    ChapterStar,
    MyHeading,
    Section,
    SectionStar,
    Gloss,
    Problem,
    Subsection,
    SubsectionStar,
    MemberSection,
    FunctionSection,
    Subsubsection,
    SubsubsectionStar,
    References,
    Caption,
    Document,
    TableOfContents,
    AddContentsLine,
    Void,
    Ostrel,
    Pelorus,
    OpenBrace,
    CloseBrace,
    Backslash,
    RtfSpace,
    TabStop,
    AlignmentTab,
    LineBreak,
    Bold,
    Underline,
    Italic,
    SmallCaps,
    Typewriter,
    Roman,
    NormalSize,
    Small,
    Tiny,
    Large,
    LargeCap,
    LargeAll,
    Huge,
    HugeCap,
    HugeAll,
    Verbatim,
    Verb,
    Center,
    FlushLeft,
    FlushRight,
    BibItem,
    HRule,
    HLine,
    NewPage,
    Par,
    MakeTitle,
    Itemize,
    Enumerate,
    Description,
    Item,
    Func,
    Member,
    Other,
};

// The names large, Large and LARGE differ in letter case alone and lead to three sizes, so each
// row must keep the exact spelling. A name without a row becomes Other and goes to the default
// handling.
RtfMacro rtfMacroKind(std::string_view name) {
    static const NameTable<RtfMacro> table = {
        {"chapter", RtfMacro::Chapter},
        {"chapter*", RtfMacro::ChapterStar},
        {"myheading", RtfMacro::MyHeading},
        {"section", RtfMacro::Section},
        {"section*", RtfMacro::SectionStar},
        {"gloss", RtfMacro::Gloss},
        {"problem", RtfMacro::Problem},
        {"subsection", RtfMacro::Subsection},
        {"subsection*", RtfMacro::SubsectionStar},
        {"membersection", RtfMacro::MemberSection},
        {"functionsection", RtfMacro::FunctionSection},
        {"subsubsection", RtfMacro::Subsubsection},
        {"subsubsection*", RtfMacro::SubsubsectionStar},
        {"references", RtfMacro::References},
        {"caption", RtfMacro::Caption},
        {"caption*", RtfMacro::Caption},
        {"document", RtfMacro::Document},
        {"tableofcontents", RtfMacro::TableOfContents},
        {"addcontentsline", RtfMacro::AddContentsLine},
        {"void", RtfMacro::Void},
        {"ostrel", RtfMacro::Ostrel},
        {"pelorus", RtfMacro::Pelorus},
        {"{", RtfMacro::OpenBrace},
        {"}", RtfMacro::CloseBrace},
        {"backslash", RtfMacro::Backslash},
        {"rtfsp", RtfMacro::RtfSpace},
        {">", RtfMacro::TabStop},
        {"_&", RtfMacro::AlignmentTab},
        {"\\", RtfMacro::LineBreak},
        {"bf", RtfMacro::Bold},
        {"underline", RtfMacro::Underline},
        {"it", RtfMacro::Italic},
        {"em", RtfMacro::Italic},
        {"sc", RtfMacro::SmallCaps},
        {"tt", RtfMacro::Typewriter},
        {"rm", RtfMacro::Roman},
        {"normalsize", RtfMacro::NormalSize},
        {"small", RtfMacro::Small},
        {"tiny", RtfMacro::Tiny},
        {"large", RtfMacro::Large},
        {"Large", RtfMacro::LargeCap},
        {"LARGE", RtfMacro::LargeAll},
        {"huge", RtfMacro::Huge},
        {"Huge", RtfMacro::HugeCap},
        {"HUGE", RtfMacro::HugeAll},
        {"verbatim", RtfMacro::Verbatim},
        {"verb", RtfMacro::Verb},
        {"center", RtfMacro::Center},
        {"centerline", RtfMacro::Center},
        {"flushleft", RtfMacro::FlushLeft},
        {"flushright", RtfMacro::FlushRight},
        {"bibitem", RtfMacro::BibItem},
        {"hrule", RtfMacro::HRule},
        {"hline", RtfMacro::HLine},
        {"newpage", RtfMacro::NewPage},
        {"par", RtfMacro::Par},
        {"maketitle", RtfMacro::MakeTitle},
        {"itemize", RtfMacro::Itemize},
        {"enumerate", RtfMacro::Enumerate},
        {"description", RtfMacro::Description},
        {"item", RtfMacro::Item},
        {"func", RtfMacro::Func},
        {"pfunc", RtfMacro::Func},
        {"clipsfunc", RtfMacro::Func},
        {"member", RtfMacro::Member},
    };
    const RtfMacro* found = table.find(name);
    return found ? *found : RtfMacro::Other;
}

// The font and size macros, whose text goes on with the line it stands in.
bool setsStyle(RtfMacro kind) {
    // Verb is left out although it opens the same font group as Typewriter, so rtfMacroBreaksLine
    // has to list it separately and rtfMacroStylesText does not count it.
    switch (kind) {
    case RtfMacro::Bold:
    case RtfMacro::Underline:
    case RtfMacro::Italic:
    case RtfMacro::SmallCaps:
    case RtfMacro::Typewriter:
    case RtfMacro::Roman:
    case RtfMacro::NormalSize:
    case RtfMacro::Small:
    case RtfMacro::Tiny:
    case RtfMacro::Large:
    case RtfMacro::LargeCap:
    case RtfMacro::LargeAll:
    case RtfMacro::Huge:
    case RtfMacro::HugeCap:
    case RtfMacro::HugeAll: return true;
    default: return false;
    }
}

} // namespace

// Style macros and the inline symbols stay in their line, and the remaining kinds break it. Names
// that rtfMacroKind does not know break it only if they are among the blocks below.
bool rtfMacroBreaksLine(std::string_view name) {
    const RtfMacro kind = rtfMacroKind(name);
    if (setsStyle(kind)) return false;
    switch (kind) {
    case RtfMacro::Void:
    case RtfMacro::Ostrel:
    case RtfMacro::Pelorus:
    case RtfMacro::OpenBrace:
    case RtfMacro::CloseBrace:
    case RtfMacro::Backslash:
    case RtfMacro::RtfSpace:
    case RtfMacro::Verb:
        return false;
    case RtfMacro::Other: break;
    default: return true;
    }
    static const NameTable<bool> blocks = {
        {"tabular", true},  {"table", true},       {"table*", true},          {"figure", true},
        {"figure*", true},  {"bibliography", true}, {"thebibliography", true}, {"quote", true},
        {"quotation", true}, {"abstract", true},    {"printindex", true},
    };
    // Being in the table is what counts; the stored value is not read.
    return blocks.find(name) != nullptr;
}

// The levels must agree with those that rtfMacroEvent passes to heading. Glossary-style names
// follow their kind: \gloss and \problem rank with sections, \membersection and \functionsection
// with subsections. Zero means no heading, and \references and \caption get it too, although they
// have handlers of their own.
int rtfHeadingLevel(std::string_view name) {
    switch (rtfMacroKind(name)) {
    case RtfMacro::Chapter:
    case RtfMacro::ChapterStar:
    case RtfMacro::MyHeading: return 1;
    case RtfMacro::Section:
    case RtfMacro::Gloss:
    case RtfMacro::Problem:
    case RtfMacro::SectionStar: return 2;
    case RtfMacro::Subsection:
    case RtfMacro::SubsectionStar:
    case RtfMacro::MemberSection:
    case RtfMacro::FunctionSection: return 3;
    case RtfMacro::Subsubsection:
    case RtfMacro::SubsubsectionStar: return 4;
    default: return 0;
    }
}

// The name from soloBlockDef is compared directly and not through a kind.
bool rtfMacroStylesText(std::string_view name) {
    return setsStyle(rtfMacroKind(name)) || name == soloBlockDef()->name;
}

namespace {

// Level and numbering at the end must be those of the start, which holds because rtfMacroEvent
// works both out from the same name at each event.
void heading(int level, bool numbered, std::string_view name, bool isStart) {
    if (isStart)
        rtfStartHeading(level, numbered, name);
    else
        rtfEndHeading(level, numbered);
}

// A font or size group: a heading inside it closes it in the topic it leaves and opens it
// again in its own.
void group(bool isStart, std::string_view open, std::string_view close = "}") {
    rtfPair(isStart, open, close);
}

// \fs counts half-points, so 12 points are written as \fs24. The newline ends the control word
// without adding text.
void sizeGroup(bool isStart, std::int16_t points) {
    group(isStart, rtfFormat("{\\fs%d\n", points * 2), "}\n");
}

// The controls format the current paragraph, while the pushed format is what writeFormats repeats
// after a later \pard. While alignmentLevel is above zero, new paragraphs get no first-line
// indent, which would push centred text off its middle.
void rtfStartAlignment(std::string_view controls, std::string_view format) {
    rtfOut(controls);
    ++rtfState.run.alignmentLevel;
    pushFormat(format);
}

// Undoes rtfStartAlignment. The pop comes before writeFormats so that only the formats of the
// surrounding blocks return after \pard.
void rtfEndAlignment() {
    rtfOut("\\par\\pard\n");
    --rtfState.run.alignmentLevel;
    popFormat();
    writeFormats();
}

void alignment(bool isStart, std::string_view controls, std::string_view format) {
    if (isStart)
        rtfStartAlignment(controls, format);
    else
        rtfEndAlignment();
}

// Outside a table the paragraph goes on, so its formatting stays. In a table each row is a
// paragraph of its own and has to be set up anew.
void rtfLineBreak() {
    const RtfRunState& r = rtfState.run;
    if (!r.inTabular) {
        rtfOut("\\line\n");
        return;
    }
    // Borders belong to the paragraph that the next \par ends, so they must be written before it;
    // the \pard after it clears them.
    if (r.leftBorder) rtfOut("\\brdrl\\brdrs");
    if (r.rightBorder) rtfOut("\\brdrr\\brdrs");
    rtfOut("\\par\\pard\n");
    // The \pard above also cleared the tab stops. Three columns give \tx3000\tx6000\tx9000, and
    // the newline below ends the last of these control words, so the first cell's text cannot
    // extend it.
    std::string stops;
    for (int stop : rtfTabStops(r.columnCount)) stops += rtfFormat("\\tx%d", stop);
    rtfOut(stops);
    rtfOut("\n");
}

// Ends the paragraph and starts one with fresh formatting, to which the indent and the pushed
// formats are then added. In a table neither the gap nor the indent is written, as both would
// disturb the rows.
void rtfParagraph() {
    const RtfRunState& r = rtfState.run;
    rtfOut("\\par");
    rtfOut("\\pard\n");
    // Any positive parSkip gives one empty paragraph, whatever its size. It comes straight after
    // \pard, so it carries neither the indent nor the block formats.
    if (!r.inTabular && settings.parSkip > 0) rtfOut("\\par");
    // Points become twips at 20 to one: an indent of 18 gives \fi360.
    if (!r.inTabular && settings.parIndent > 0 && r.alignmentLevel == 0)
        rtfOut(rtfFormat("\\fi%d ", settings.parIndent * 20));
    writeFormats();
    rtfOut("\n");
}

// Pushes one list record and one format, both of which rtfCloseList takes off again. A list inside
// another first leaves a blank line after the text before it.
void rtfOpenList(ListKind kind) {
    RtfRunState& r = rtfState.run;
    if (r.listLevel > 0) rtfOut("\\par\\par\n");
    ++r.listLevel;
    rtfOut("\\fi0\n");
    rtfState.listStack.push_back(ListRecord{kind, 0});
    // The level has already been raised, so the outermost list is indented by 360 twips and one
    // inside it by 720. The tab stop matches the left indent, so the text after an item's mark
    // lines up with its wrapped lines.
    int indent = r.listLevel * 360;
    pushFormat(rtfFormat("\\tx%d\\li%d", indent, indent));
}

// Closing an inner list writes nothing, since the next item of the outer list sets its own indent.
// Closing the outermost one ends the paragraph and puts back the formats from before the list.
void rtfCloseList() {
    RtfRunState& r = rtfState.run;
    --r.listLevel;
    popFormat();
    if (r.listLevel == 0) {
        rtfOut("\\par\\pard\n");
        writeFormats();
    }
    // A close without an open record must not reach pop_back, which is undefined on an empty
    // container.
    if (!rtfState.listStack.empty()) rtfState.listStack.pop_back();
}

void list(ListKind kind, bool isStart) {
    if (isStart)
        rtfOpenList(kind);
    else
        rtfCloseList();
}

// What ends a control word written at a macro's end event: nothing when the text that
// follows begins with a character that ends it anyway, else a space, which the reader
// takes as the end of the word and not as text.
std::string_view controlWordEnd() {
    // The next chunk is the one after the macro only once the macro's children have been walked,
    // so this gives the right answer at an end event and not at a start.
    const DocChunk* next = nextChunk();
    if (next && next->kind == ChunkKind::Text && !next->value().empty()) {
        const char c = next->value().front();
        // Letters would lengthen the control word, and a digit or minus sign would be read as its
        // number: \tab before "5 cm" needs the space, before "(a)" it does not. With no next
        // chunk, or one that is not text or is empty, the space is written as well.
        const bool extends = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-';
        if (!extends) return {};
    }
    return " ";
}

// Starts an item's paragraph. It runs at the end event because the optional label argument has
// been kept by then. The third item of an outermost numbered list becomes \par\par,
// \tx360\li360\fi-360, then a bold "3." and a tab; the negative indent puts the mark to the left
// of the text. Outside any list nothing is written.
void rtfEndItem() {
    if (rtfState.listStack.empty()) return;
    RtfRunState& r = rtfState.run;
    ListRecord& record = rtfState.listStack.back();
    ++record.itemCount;
    int indent = r.listLevel * 360;
    rtfOut("\n");
    // Items after the first are set off by a blank line.
    if (record.itemCount > 1) rtfOut("\\par\\par");
    rtfOut(rtfFormat("\\tx%d\\li%d\\fi-360\n", indent, indent));
    switch (record.listKind) {
    case ListKind::Enumerate:
        rtfOut(rtfFormat("{\\b %d.}\\tab", record.itemCount));
        rtfOut(controlWordEnd());
        break;
    case ListKind::Itemize:
        rtfOut("{\\b o}\\tab");
        rtfOut(controlWordEnd());
        break;
    case ListKind::Description:
        // Taken before it is written: an \item inside the label must not find it again.
        if (const DocChunk* label = std::exchange(r.pendingItemLabel, nullptr)) {
            rtfOut("{\\b ");
            rtfWriteChunk(label);
            rtfOut("}  ");
        }
        break;
    }
}

// Writes the title page from the chunks kept in settings. Title and author are both required,
// while the date is left out if there is none.
void rtfMakeTitle() {
    RtfRunState& r = rtfState.run;
    // Writing the title walks its chunks, so a \maketitle inside one of them would come back here
    // without end; the flag turns that inner call into nothing.
    if (!settings.titleChunk || !settings.authorChunk || r.writingTitlePage) return;
    r.writingTitlePage = true;
    rtfOut("\\pard\\par\\par\\qc{\\fs36\\b ");
    rtfWriteChunk(settings.titleChunk);
    rtfOut("}\\par\\par\\par\\pard\n\\qc{\\fs32 ");
    rtfWriteChunk(settings.authorChunk);
    rtfOut("}\\par\\par\\pard\n");
    if (settings.dateChunk) {
        rtfOut("\\qc{\\fs32 ");
        rtfWriteChunk(settings.dateChunk);
        rtfOut("}\\par\\pard\n");
    }
    // Cleared again so that a later \maketitle still writes its page.
    r.writingTitlePage = false;
}

// Wraps the signature written by the argument events in one group, bold for a member and plain for
// a function, whose parts choose their own style. Both events set the output file, since the text
// between them may have moved it.
void rtfFunctionDocumentation(bool member, bool isStart) {
    const bool winHelp = rtfWinHelp();
    std::FILE* target = winHelp ? rtfState.files.subsectionsFile : rtfState.files.chaptersFile;
    // In a help file the function's text moves to the subsection level, where the groups
    // open at this point go on.
    rtfState.run.groups.moveOutput(target);
    if (isStart) {
        rtfPair(true, member ? "{\\b " : "{", "}");
        return;
    }
    rtfPair(false, "{", "}\n");
    // Keywords matter to a help file only, so other output ends with the group.
    if (!winHelp) return;
    // The function's name becomes a keyword of the topic that encloses it.
    rtfWriteTo(target, "K{\\footnote ");
    // The chunk was kept when the name argument was walked. It is written to the current output,
    // which is why the move to target has to come before this, with the footnote's own text going
    // to the same file.
    rtfWriteChunk(rtfState.run.functionNameChunk);
    rtfWriteTo(target, "}\n");
}

} // namespace

// The parts of a macro must leave the output balanced: what a kind opens at its start, it closes
// at its end. A kind that acts at one event only has to test isStart, or it would write twice.
void rtfMacroEvent(std::string_view name, std::int16_t argCount, bool isStart) {
    const auto& sizes = settings.documentFontSizes;
    RtfRunState& r = rtfState.run;
    // Names handled at their start event only pass the end event on.
    auto startOnly = [&](std::string_view text) {
        if (isStart)
            rtfOut(text);
        else
            defaultMacroEvent(name, argCount, isStart);
    };
    switch (rtfMacroKind(name)) {
    case RtfMacro::Chapter: heading(1, true, name, isStart); break;
    case RtfMacro::ChapterStar:
    case RtfMacro::MyHeading: heading(1, false, name, isStart); break;
    case RtfMacro::Section:
    case RtfMacro::Gloss:
    case RtfMacro::Problem: heading(2, true, name, isStart); break;
    case RtfMacro::SectionStar: heading(2, false, name, isStart); break;
    case RtfMacro::Subsection: heading(3, true, name, isStart); break;
    case RtfMacro::SubsectionStar:
    case RtfMacro::MemberSection:
    case RtfMacro::FunctionSection: heading(3, false, name, isStart); break;
    case RtfMacro::Subsubsection: heading(4, true, name, isStart); break;
    case RtfMacro::SubsubsectionStar: heading(4, false, name, isStart); break;
    case RtfMacro::References:
        if (isStart) rtfReferencesHeading();
        break;
    case RtfMacro::Caption:
        if (isStart)
            rtfStartCaption();
        else
            rtfEndCaption();
        break;
    case RtfMacro::Document:
        if (isStart) r.groups.moveOutput(rtfState.files.chaptersFile);
        break;
    case RtfMacro::TableOfContents:
        if (isStart) rtfTableOfContents();
        break;
    // The contents line is written at the end event because its type and text are collected from
    // the arguments in between.
    case RtfMacro::AddContentsLine:
        if (isStart)
            defaultMacroEvent(name, argCount, isStart);
        else
            rtfAddContentsLine();
        break;
    case RtfMacro::Void: startOnly("{\\b void}"); break;
    case RtfMacro::Ostrel: startOnly("{\\scaps OSTREL}"); break;
    case RtfMacro::Pelorus: startOnly("peLORUS"); break;
    // Braces and backslashes control RTF groups and words, so as plain text they need a backslash
    // in front.
    case RtfMacro::OpenBrace: startOnly("\\{"); break;
    case RtfMacro::CloseBrace: startOnly("\\}"); break;
    case RtfMacro::Backslash: startOnly("\\\\"); break;
    case RtfMacro::RtfSpace: startOnly(" "); break;
    case RtfMacro::TabStop: startOnly("\\tab "); break;
    // In a table the ampersand moves to the next column's tab stop; elsewhere it is ordinary text.
    case RtfMacro::AlignmentTab: startOnly(r.inTabular ? "\\tab\n" : "&"); break;
    case RtfMacro::LineBreak:
        if (isStart)
            rtfLineBreak();
        else
            defaultMacroEvent(name, argCount, isStart);
        break;
    case RtfMacro::Bold: group(isStart, "{\\b "); break;
    case RtfMacro::Underline: group(isStart, "{\\ul "); break;
    case RtfMacro::Italic: group(isStart, "{\\i "); break;
    case RtfMacro::SmallCaps: group(isStart, "{\\scaps "); break;
    case RtfMacro::Typewriter:
    case RtfMacro::Verb: group(isStart, "{\\f3 "); break;
    // Writes nothing, so the text keeps the font of the group around it.
    case RtfMacro::Roman: break;
    case RtfMacro::NormalSize: sizeGroup(isStart, sizes.normalSize); break;
    case RtfMacro::Small: sizeGroup(isStart, sizes.smallSize); break;
    case RtfMacro::Tiny: sizeGroup(isStart, sizes.tinySize); break;
    case RtfMacro::Large: sizeGroup(isStart, sizes.largeSize); break;
    case RtfMacro::LargeCap: sizeGroup(isStart, sizes.LargeSize); break;
    case RtfMacro::LargeAll: sizeGroup(isStart, sizes.LARGESize); break;
    case RtfMacro::Huge: sizeGroup(isStart, sizes.hugeSize); break;
    case RtfMacro::HugeCap: sizeGroup(isStart, sizes.HugeSize); break;
    case RtfMacro::HugeAll: sizeGroup(isStart, sizes.HUGESize); break;
    // The \pard drops indents and alignment for the listing, which is set in 8 points, as \fs16
    // counts half-points. After the group closes, writeFormats restores the formats of the
    // enclosing block.
    case RtfMacro::Verbatim:
        if (isStart) {
            rtfOut("\\pard{\\f3\\fs16 ");
        } else {
            rtfOut("}\\par\\pard\n");
            writeFormats();
        }
        break;
    // \fi0 cancels a first-line indent already set for this paragraph, which would shift the
    // aligned line sideways.
    case RtfMacro::Center: alignment(isStart, "\\fi0\\qc ", "\\qc"); break;
    case RtfMacro::FlushLeft: alignment(isStart, "\\fi0\\ql ", "\\ql"); break;
    case RtfMacro::FlushRight: alignment(isStart, "\\fi0\\qr ", "\\qr"); break;
    case RtfMacro::BibItem: group(isStart, "\\li260\\fi-260 ", "\\par\\pard\\par\n\n"); break;
    // The rule is the bottom border of the paragraph that \par ends. \pard then keeps the border
    // off the next paragraph, and the block formats it cleared are written again.
    case RtfMacro::HRule:
        if (isStart) {
            rtfOut("\\brdrb\\brdrs\\par\\pard\n");
            writeFormats();
        }
        break;
    // Draws a top border on the current paragraph and does not end it, so in a table the line lies
    // above the row that follows.
    case RtfMacro::HLine:
        if (isStart) {
            rtfOut("\\brdrt\\brdrs\n");
            writeFormats();
        }
        break;
    case RtfMacro::NewPage:
        // A help file has no page before its first topic, and a page break there starts a
        // topic, which must not inherit the groups of the one it ends. A heading's title
        // ("\subsection*{\newpage Title}") is written into footnotes and the contents list,
        // where no page or topic can begin.
        if (r.headingDepth > 0) break;
        if (isStart && !rtfWinHelp()) rtfOut("\\page\n");
        if (isStart && rtfWinHelp() && r.headingWritten) {
            r.groups.suspend();
            rtfOut("\\page\n");
            r.groups.resume();
        }
        break;
    case RtfMacro::Par:
        if (isStart) rtfParagraph();
        break;
    case RtfMacro::MakeTitle:
        if (isStart) rtfMakeTitle();
        break;
    case RtfMacro::Itemize: list(ListKind::Itemize, isStart); break;
    case RtfMacro::Enumerate: list(ListKind::Enumerate, isStart); break;
    case RtfMacro::Description: list(ListKind::Description, isStart); break;
    // Nothing is written at the start, because the label argument has not been seen yet.
    case RtfMacro::Item:
        if (!isStart) rtfEndItem();
        break;
    // Also handles \pfunc and \clipsfunc, which differ from \func only in what their arguments
    // write.
    case RtfMacro::Func: rtfFunctionDocumentation(false, isStart); break;
    case RtfMacro::Member: rtfFunctionDocumentation(true, isStart); break;
    case RtfMacro::Other: defaultMacroEvent(name, argCount, isStart); break;
    }
}
