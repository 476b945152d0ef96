/*
 * Turns the macro and argument events of a document traversal into Xlp text. xlpMacroEvent looks
 * the macro up in a table, does the work for its kind and, bibliography entries aside, hands the
 * event on to the default handler. xlpArgumentEvent writes what belongs around an argument and
 * returns whether its text is to be written. Both keep open blocks, links and lists in xlpState
 * between a start event and its end, so starts and ends have to pair up. Link labels and heading
 * targets are collected under their ids on the way.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "reader/messages.h"
#include "reader/name_table.h"
#include "reader/traversal.h"
#include "services/conversion_run.h"
#include "services/defaults.h"
#include "services/references.h"
#include "services/settings.h"
#include "xlp/xlp.h"
#include "xlp/xlp_state.h"

namespace {

enum class XlpMacro : std::uint8_t {
    Heading,
    References,
    FunctionDescription,
    FixedText,
    LineBreak,
    StyleBlock,
    Tabular,
    ListEnvironment,
    Item,
    MakeTitle,
    TableOfContents,
    ColumnSeparator,
    Link,
    BibItem,
    Other,
};

struct XlpMacroRow {
    XlpMacro macro = XlpMacro::Other;
    int detail = 0;             // heading level, block kind or list kind
    std::string_view text = {}; // the fixed text, or the closer of a style block
};

// Table rows hold views of these two strings, so they must outlive the table and be constructed
// before the first lookup.
const std::string hruleText = "\n" + std::string(66, '-');
// Parentheses matter here: braces would give a string of two characters.
const std::string hlineText(80, '-');

XlpMacroRow xlpMacroRow(std::string_view name) {
    static const NameTable<XlpMacroRow> rows = {
        {"chapter", {XlpMacro::Heading, 1}},
        {"chapter*", {XlpMacro::Heading, 1}},
        {"section", {XlpMacro::Heading, 2}},
        {"section*", {XlpMacro::Heading, 2}},
        {"subsection", {XlpMacro::Heading, 3}},
        {"subsection*", {XlpMacro::Heading, 3}},
        {"membersection", {XlpMacro::Heading, 3}},
        {"functionsection", {XlpMacro::Heading, 3}},
        {"subsubsection", {XlpMacro::Heading, 4}},
        {"references", {XlpMacro::References}},
        {"func", {XlpMacro::FunctionDescription}},
        {"pfunc", {XlpMacro::FunctionDescription}},
        {"member", {XlpMacro::FunctionDescription}},
        {"void", {XlpMacro::FixedText, 0, "void"}},
        {"\\", {XlpMacro::LineBreak, 0, "\n"}},
        {"par", {XlpMacro::FixedText, 0, "\n"}},
        {"bf", {XlpMacro::StyleBlock, 8, "}"}},
        {"it", {XlpMacro::StyleBlock, 7, "}"}},
        {"tt", {XlpMacro::StyleBlock, 14, "}"}},
        {"verb", {XlpMacro::StyleBlock, 14, "}"}},
        {"small", {XlpMacro::StyleBlock, 12, "}"}},
        {"tiny", {XlpMacro::StyleBlock, 12, "}"}},
        {"normal", {XlpMacro::StyleBlock, 1, "}"}},
        {"large", {XlpMacro::StyleBlock, 6, "}\n"}},
        {"LARGE", {XlpMacro::StyleBlock, 5, "}\n"}},
        {"itemize", {XlpMacro::ListEnvironment, static_cast<int>(ListKind::Itemize)}},
        {"enumerate", {XlpMacro::ListEnvironment, static_cast<int>(ListKind::Enumerate)}},
        {"description", {XlpMacro::ListEnvironment, static_cast<int>(ListKind::Description)}},
        {"item", {XlpMacro::Item}},
        {"maketitle", {XlpMacro::MakeTitle}},
        {"tableofcontents", {XlpMacro::TableOfContents}},
        {"ostrel", {XlpMacro::FixedText, 0, "OSTREL"}},
        {"pelorus", {XlpMacro::FixedText, 0, "peLORUS"}},
        {"verbatim", {XlpMacro::StyleBlock, 14, "}"}},
        {"hrule", {XlpMacro::FixedText, 0, hruleText}},
        {"hline", {XlpMacro::FixedText, 0, hlineText}},
        {"_&", {XlpMacro::ColumnSeparator}},
        {"tabular", {XlpMacro::Tabular, 14, "}"}},
        {"supertabular", {XlpMacro::Tabular, 14, "}"}},
        {"helpref", {XlpMacro::Link}},
        {"helprefn", {XlpMacro::Link}},
        {"bibitem", {XlpMacro::BibItem}},
    };
    const XlpMacroRow* row = rows.find(name);
    // An unknown name yields the default row, Other, so the macro is left to the default handler.
    return row ? *row : XlpMacroRow{};
}

// The false keeps block markup out of the output column, from which table padding is measured.
void openBlock(int kind) { outputText(xlpBlockOpener(kind), false); }

void writeChunk(const DocChunk* chunk) { traverseChunk(chunk, nullptr, true); }

std::FILE* levelFile(int level) {
    // Levels run from 1 to 4 and are not checked; 0 would wrap to a huge index.
    return xlpState.run.levelFiles[static_cast<std::size_t>(level - 1)];
}

struct HeadingParent {
    std::FILE* file;
    int linkKind;
};

// Says where the link to a heading goes and as which block kind: level 3 gives the section file
// and kind 8. Level 1 has no level file above it, so it must take the contents list.
HeadingParent headingParent(int level) {
    if (level == 1 || (level == 2 && settings.documentStyle == DocumentStyle::Article))
        return {run.contentsListFile, 5};
    return {levelFile(level - 1), 8};
}

std::string idText(std::int32_t id) { return std::to_string(id); }

// Builds the opener for a block that goes on after an interruption. It takes a new block id, as
// the old block was closed where it stood.
std::string reopenBlock(int kind) { return xlpBlockOpener(kind); }

// A heading inside a heading's title (a title that runs on, a misread macro) is written as
// its title's text: a target block cannot begin inside the title of another.
void xlpStartHeading(int level) {
    // Counted up even when returning, so that the ends match: for a heading in a title the depth
    // goes 0, 1, 2, then to 1 at the inner end and 0 at the outer.
    if (xlpState.run.headingDepth++ > 0) return;
    // Has to come before the redirect, or the closers of open style blocks would land in the
    // heading's files.
    xlpState.run.blocks.suspend();
    HeadingParent parent = headingParent(level);
    std::FILE* own = levelFile(level);
    // Until xlpEndHeading the title text goes to both files, once inside the link and once inside
    // the target.
    setOutputFiles(parent.file, own);
    std::int32_t link = nextBlockId();
    std::int32_t target = nextBlockId();
    xlpState.currentTargetId = target;
    // A link in the title overwrites currentTargetId; the stack keeps this heading's target for
    // xlpEndHeading.
    xlpState.run.openHeadingTargets.push_back(target);
    xlpWrite(parent.file, "\\hy-" + std::to_string(parent.linkKind) + "{" + idText(link) + "}{");
    xlpWrite(own, "\n\\hy-10{" + idText(target) + "}{");
    xlpWriteIndexLine(link, target);
}

void xlpEndHeading(int level) {
    int& depth = xlpState.run.headingDepth;
    if (depth > 1) {
        --depth;
        return;
    }
    std::FILE* own = levelFile(level);
    xlpWrite(headingParent(level).file, "}\n\n");
    xlpWrite(own, "}");
    // From here on text goes to the heading's own level alone.
    setOutputFile(own);
    auto& open = xlpState.run.openHeadingTargets;
    std::int32_t target = xlpState.currentTargetId;
    if (!open.empty()) {
        target = open.back();
        open.pop_back();
    }
    // The name comes from what follows the heading, such as a label. try_emplace leaves an
    // existing entry alone, so the first target under a name stays.
    xlpState.run.targetTable.try_emplace(makeTopicName(followingChunks()), target);
    // Comes after the title's closing brace and the change of file, so the reopened blocks wrap
    // the body text.
    xlpState.run.blocks.resume(reopenBlock);
    if (depth > 0) --depth;
}

// Does a heading's start and end in one go, since the title is fixed. The link goes to the
// contents list in either style, the part to the section file in an article, else to the chapter
// file. The default handler then adds the visible heading there.
void xlpStartReferences() {
    xlpState.run.blocks.suspend();
    std::FILE* part = levelFile(settings.documentStyle == DocumentStyle::Article ? 2 : 1);
    setOutputFiles(run.contentsListFile, part);
    std::int32_t link = nextBlockId();
    std::int32_t target = nextBlockId();
    xlpState.currentTargetId = target;
    xlpWrite(run.contentsListFile, "\\hy-5{" + idText(link) + "}{References}\n\n");
    xlpWrite(part, "\n\\hy-10{" + idText(target) + "}{References}");
    xlpWriteIndexLine(link, target);
    setOutputFile(part);
    xlpState.run.targetTable.try_emplace("references", xlpState.currentTargetId);
    xlpState.run.blocks.resume(reopenBlock);
}

// Both events write to the subsection file, so brace and opener stay together. moveOutput takes
// the blocks open around the macro along and reopens them there under new ids.
void xlpFunctionDescription(bool isStart) {
    std::FILE* file = levelFile(3);
    xlpState.run.blocks.moveOutput(file, reopenBlock);
    xlpWrite(file, isStart ? xlpBlockOpener(8) : std::string("}"));
}

void xlpOpenList(ListKind kind) { xlpState.listStack.push_back({kind, 0}); }

void xlpCloseList() {
    if (!xlpState.listStack.empty()) xlpState.listStack.pop_back();
}

// Runs at the end of the item macro, when its optional argument has been seen. It counts in the
// innermost list; the second item of an enumerate gives "2.} " after the opener.
void xlpItemMarker() {
    if (xlpState.listStack.empty()) return;
    ListRecord& list = xlpState.listStack.back();
    ++list.itemCount;
    switch (list.listKind) {
    case ListKind::Enumerate:
        outputText(xlpBlockOpener(8) + std::to_string(list.itemCount) + ".} ", false);
        break;
    case ListKind::Itemize: outputText(xlpBlockOpener(8) + "o} ", false); break;
    case ListKind::Description:
        if (const DocChunk* label = xlpState.run.pendingItemLabel) {
            // Cleared before the label is written, so an item without a label, later or inside
            // this one, does not repeat it.
            xlpState.run.pendingItemLabel = nullptr;
            openBlock(8);
            writeChunk(label);
            outputText("} ", false);
        }
        break;
    }
}

void xlpTitleBlock() {
    // Title and author are both needed, the date is not. The flag stops a maketitle inside the
    // title or author from starting the block again without end.
    if (!settings.titleChunk || !settings.authorChunk || xlpState.run.writingTitleBlock) return;
    xlpState.run.writingTitleBlock = true;
    openBlock(5);
    writeChunk(settings.titleChunk);
    outputText("}\n\n", false);
    openBlock(6);
    writeChunk(settings.authorChunk);
    outputText("}\n\n", false);
    if (settings.dateChunk) {
        writeChunk(settings.dateChunk);
        outputText("\n", false);
    }
    xlpState.run.writingTitleBlock = false;
}

void xlpContentsCopy() {
    // When the copy is refused nothing is written, not even the notice below.
    if (!chargeCopiedFile(run.contentsFileName)) return;
    // The contents file still holds the previous run's list at this point; on a first run there is
    // none to append.
    if (!xlpAppendFile(levelFile(1), run.contentsFileName)) {
        outputText("RUN QUILLON AGAIN FOR CONTENTS PAGE\n", false);
        reportInfo("Run Quillon again to include contents page.");
    }
}

// Pads with spaces to the next of columnCount equal columns across 80 characters. Without a
// column count there is no column to reach; a column beyond what the output column can
// count is not padded to either.
void xlpColumnSeparator() {
    ++xlpState.columnNumber;
    if (xlpState.columnCount <= 0) return;
    // Computed in int, so it can pass the 16-bit limit before the check. Three columns give 26 and
    // then 52; more than 80 columns give a step of 0 and no padding.
    int target = (80 / xlpState.columnCount) * xlpState.columnNumber;
    if (target > std::numeric_limits<std::int16_t>::max()) return;
    // Text that already reaches the target gets no padding. The spaces are counted, so the next
    // separator measures from the padded column.
    int column = outputColumn();
    if (column < target)
        outputText(std::string(static_cast<std::size_t>(target - column), ' '), true);
}

// Not std::isalpha: a locale that takes accented bytes for letters must not add columns.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::int16_t columnCountOf(const std::string& specification) {
    std::int16_t letters = 0;
    // "|l|c|r|" gives 3. The count stops at 32767 instead of overflowing.
    for (char c : specification)
        if (isAsciiLetter(c) && letters < std::numeric_limits<std::int16_t>::max()) ++letters;
    return letters;
}

} // namespace

void xlpMacroEvent(std::string_view name, std::int16_t argCount, bool isStart) {
    XlpMacroRow row = xlpMacroRow(name);
    switch (row.macro) {
    case XlpMacro::Heading:
        if (isStart)
            xlpStartHeading(row.detail);
        else
            xlpEndHeading(row.detail);
        break;
    case XlpMacro::References:
        if (isStart) xlpStartReferences();
        break;
    case XlpMacro::FunctionDescription: xlpFunctionDescription(isStart); break;
    case XlpMacro::FixedText:
        if (isStart) outputText(row.text, true);
        break;
    case XlpMacro::LineBreak:
        // A line break ends a table row: the next row's separators count from its first column.
        if (isStart) {
            outputText(row.text, true);
            xlpState.columnNumber = 0;
        }
        break;
    case XlpMacro::StyleBlock:
    case XlpMacro::Tabular:
        // A heading inside the block closes it in the level it leaves and opens a new one
        // after its own title.
        if (isStart)
            xlpState.run.blocks.open(xlpBlockOpener(row.detail), row.text, row.detail);
        else
            xlpState.run.blocks.close(row.text);
        break;
    case XlpMacro::ListEnvironment:
        if (isStart)
            xlpOpenList(static_cast<ListKind>(row.detail));
        else
            xlpCloseList();
        break;
    case XlpMacro::Item:
        if (!isStart) xlpItemMarker();
        break;
    case XlpMacro::MakeTitle:
        if (isStart) xlpTitleBlock();
        break;
    case XlpMacro::TableOfContents:
        if (isStart) xlpContentsCopy();
        break;
    case XlpMacro::ColumnSeparator:
        if (isStart) xlpColumnSeparator();
        break;
    // An open link has its own record, so a link inside another's text does not upset the outer
    // argument count.
    case XlpMacro::Link:
        if (isStart)
            xlpState.run.openLinks.emplace_back();
        else if (!xlpState.run.openLinks.empty())
            xlpState.run.openLinks.pop_back();
        break;
    case XlpMacro::BibItem:
        // The default handler never sees bibliography entries; each one ends in a blank line.
        if (!isStart) outputText("\n\n", true);
        return;
    case XlpMacro::Other: break;
    }
    // Runs after the work above, so default text for a macro follows what was written here, as
    // with the references heading.
    defaultMacroEvent(name, argCount, isStart);
}

namespace {

enum class XlpArgument : std::uint8_t {
    Func,
    Pfunc,
    Clipsfunc,
    Param,
    Member,
    Label,
    Link,
    Item,
    Tabular,
    Other
};

// clipsfunc, param, cparam and label have no row in the macro table: their arguments are handled
// here, the macro itself by the default handler.
XlpArgument xlpArgumentKind(std::string_view name) {
    static const NameTable<XlpArgument> kinds = {
        {"func", XlpArgument::Func},           {"pfunc", XlpArgument::Pfunc},
        {"clipsfunc", XlpArgument::Clipsfunc}, {"param", XlpArgument::Param},
        {"cparam", XlpArgument::Param},        {"member", XlpArgument::Member},
        {"label", XlpArgument::Label},         {"helpref", XlpArgument::Link},
        {"helprefn", XlpArgument::Link},       {"item", XlpArgument::Item},
        {"tabular", XlpArgument::Tabular},     {"supertabular", XlpArgument::Tabular},
    };
    const XlpArgument* kind = kinds.find(name);
    return kind ? *kind : XlpArgument::Other;
}

// Writes an open text at the start and a close text at the end, both counted.
void surround(bool isStart, std::string_view open, std::string_view close) {
    outputText(isStart ? open : close, true);
}

// Separates the type from the name: "void" and "Draw" become "void Draw".
void nameThenSpace(std::int16_t argNo, bool isStart) {
    if (argNo == 1 && !isStart) outputText(" ", true);
}

bool xlpLabelArgument(std::int16_t argNo, bool isStart) {
    if (isStart && argNo == 1) settings.currentLabel = currentArgText();
    return false;
}

// A link's optional argument names a target file for other output forms; here it is
// skipped, and the link text and the label are the first and second mandatory arguments.
bool xlpLinkArgument(std::int16_t argNo, bool isStart) {
    if (isCurrentArgOptional()) return false;
    XlpOpenLink* link = xlpState.run.openLinks.empty() ? nullptr : &xlpState.run.openLinks.back();
    std::int16_t mandatoryNo = argNo;
    if (link) {
        // Counted at the start; the end event reads the same number. With an optional "other.html"
        // in front, the link text is argument 2 but the first mandatory one.
        if (isStart) ++link->mandatorySeen;
        mandatoryNo = link->mandatorySeen;
    }
    switch (mandatoryNo) {
    case 1:
        if (isStart) {
            xlpState.currentTargetId = nextBlockId();
            // Kept in the record because another link in the text would change currentTargetId
            // before the label is read.
            if (link) link->linkId = xlpState.currentTargetId;
            outputText("\\hy-13{" + std::to_string(xlpState.currentTargetId) + "}{", false);
        } else {
            outputText("}", false);
        }
        return true;
    // The label is stored with the link's id and not written, as its target may come later in the
    // document.
    case 2:
        if (isStart)
            xlpState.run.linkList.push_back(
                {link ? link->linkId : xlpState.currentTargetId, currentArgText()});
        return false;
    default: return true;
    }
}

// The optional label is held back as a chunk, so that xlpItemMarker can write it inside a block at
// the item's end. False at the start keeps it from being written here.
bool xlpItemArgument(std::int16_t argNo, bool isStart) {
    if (!isCurrentArgOptional()) return defaultArgumentEvent("item", argNo, isStart);
    if (isStart) xlpState.run.pendingItemLabel = currentArgChunk();
    return !isStart;
}

// A table's optional position argument is skipped; the first argument after it is the
// column specification, which is counted and not written.
bool xlpTabularArgument(std::int16_t argNo, bool isStart) {
    if (!isStart) return true;
    if (isCurrentArgOptional()) {
        // After an optional argument 1 the column format is argument 2. The number goes back to 1
        // below, ready for the next table.
        xlpState.columnSpecArgNo = static_cast<std::int16_t>(argNo + 1);
        return false;
    }
    if (argNo != xlpState.columnSpecArgNo) return true;
    xlpState.columnSpecArgNo = 1;
    xlpState.columnCount = columnCountOf(currentArgText());
    xlpState.columnNumber = 0;
    return false;
}

} // namespace

bool xlpArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart) {
    switch (xlpArgumentKind(name)) {
    case XlpArgument::Func:
        nameThenSpace(argNo, isStart);
        if (argNo == 3) surround(isStart, "(", ")");
        return true;
    case XlpArgument::Pfunc:
        nameThenSpace(argNo, isStart);
        if (argNo == 2) surround(isStart, "(*", ")");
        if (argNo == 3) surround(isStart, "(", ")");
        return true;
    // The macro event opens no block for this name, so one is opened around the second argument
    // alone, after the bracket. The third argument follows outside it and brings the closing
    // bracket.
    case XlpArgument::Clipsfunc:
        nameThenSpace(argNo, isStart);
        if (argNo == 2) {
            if (isStart) {
                outputText("(", true);
                xlpState.run.blocks.open(xlpBlockOpener(8), "}", 8);
            } else {
                xlpState.run.blocks.close("}");
            }
        }
        if (argNo == 3 && !isStart) outputText(")", true);
        return true;
    case XlpArgument::Param:
        if (argNo == 2 && isStart) {
            outputText(" ", false);
            // Opened through blocks rather than written directly, so a heading inside the argument
            // can close and reopen it.
            xlpState.run.blocks.open(xlpBlockOpener(8), "}", 8);
        }
        if (argNo == 2 && !isStart) xlpState.run.blocks.close("}");
        return true;
    case XlpArgument::Member: nameThenSpace(argNo, isStart); return true;
    case XlpArgument::Label: return xlpLabelArgument(argNo, isStart);
    case XlpArgument::Link: return xlpLinkArgument(argNo, isStart);
    case XlpArgument::Item: return xlpItemArgument(argNo, isStart);
    case XlpArgument::Tabular: return xlpTabularArgument(argNo, isStart);
    case XlpArgument::Other: break;
    }
    return defaultArgumentEvent(name, argNo, isStart);
}
