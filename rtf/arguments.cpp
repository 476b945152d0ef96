/*
 * Turns the start and end events of macro arguments into RTF: rtfArgumentEvent finds the macro's
 * kind by name, writes control words around the argument and tells the walk whether to enter it.
 * Arguments that are data rather than text, such as a picture's name or a table's column layout,
 * are read through currentArgText and not walked. Others are kept in rtfState.run for the macro's
 * end event, which follows them. Table and block arguments also change inTabular, alignmentLevel
 * and the pushed formats, so their start and end events must come in pairs.
 */
#include <string>
#include <string_view>

#include "reader/messages.h"
#include "reader/name_table.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "rtf/rtf.h"
#include "rtf/rtf_internal.h"
#include "services/defaults.h"
#include "services/references.h"
#include "services/settings.h"

namespace {

enum class RtfArgument : std::uint8_t {
    HeadingTitle,
    Func,
    ClipsFunc,
    PFunc,
    Param,
    CParam,
    Member,
    HelpRef,
    HelpRefN,
    AddContentsLine,
    Picture,
    Tabular,
    Quote,
    Quotation,
    Box,
    HelpFontSize,
    HelpFontFamily,
    ParIndent,
    Item,
    Other,
};

// A name without a row becomes Other, which passes the event to defaultArgumentEvent. A new macro
// laid out like an existing one needs a row here and no new kind.
RtfArgument rtfArgumentKind(std::string_view name) {
    static const NameTable<RtfArgument> table = {
        {"chapter", RtfArgument::HeadingTitle},
        {"chapter*", RtfArgument::HeadingTitle},
        {"myheading", RtfArgument::HeadingTitle},
        {"section", RtfArgument::HeadingTitle},
        {"section*", RtfArgument::HeadingTitle},
        {"gloss", RtfArgument::HeadingTitle},
        {"problem", RtfArgument::HeadingTitle},
        {"subsection", RtfArgument::HeadingTitle},
        {"subsection*", RtfArgument::HeadingTitle},
        {"membersection", RtfArgument::HeadingTitle},
        {"functionsection", RtfArgument::HeadingTitle},
        {"subsubsection", RtfArgument::HeadingTitle},
        {"subsubsection*", RtfArgument::HeadingTitle},
        {"func", RtfArgument::Func},
        {"clipsfunc", RtfArgument::ClipsFunc},
        {"pfunc", RtfArgument::PFunc},
        {"param", RtfArgument::Param},
        {"cparam", RtfArgument::CParam},
        {"member", RtfArgument::Member},
        {"helpref", RtfArgument::HelpRef},
        {"helprefn", RtfArgument::HelpRefN},
        {"addcontentsline", RtfArgument::AddContentsLine},
        {"image", RtfArgument::Picture},
        {"psboxto", RtfArgument::Picture},
        {"tabular", RtfArgument::Tabular},
        {"supertabular", RtfArgument::Tabular},
        {"quote", RtfArgument::Quote},
        {"verse", RtfArgument::Quote},
        {"quotation", RtfArgument::Quotation},
        {"boxit", RtfArgument::Box},
        {"framebox", RtfArgument::Box},
        {"fbox", RtfArgument::Box},
        {"mbox", RtfArgument::Box},
        {"helpfontsize", RtfArgument::HelpFontSize},
        {"helpfontfamily", RtfArgument::HelpFontFamily},
        {"parindent", RtfArgument::ParIndent},
        {"item", RtfArgument::Item},
    };
    const RtfArgument* found = table.find(name);
    return found ? *found : RtfArgument::Other;
}

// The three arguments of a function signature: what each writes around itself.
struct SignaturePart {
    std::string_view start;
    std::string_view end;
};

// The second argument's chunk is kept because a help file writes it once more, as a keyword, at
// the macro's end event. Each signature opens with \pard, which clears the paragraph formatting,
// so the formats of the enclosing block are written again after the third argument.
void signature(const SignaturePart (&parts)[3], std::int16_t argNo, bool isStart) {
    if (argNo < 1 || argNo > 3) return;
    const SignaturePart& part = parts[argNo - 1];
    rtfPair(isStart, part.start, part.end);
    if (argNo == 2 && isStart) rtfState.run.functionNameChunk = currentArgChunk();
    if (argNo == 3 && !isStart) writeFormats();
}

void pair(std::int16_t argNo, bool isStart, std::string_view first, std::string_view firstEnd,
          std::string_view second) {
    if (argNo == 1) rtfPair(isStart, first, firstEnd);
    if (argNo == 2) rtfPair(isStart, second, "}");
}

// Arguments are counted from the last one, so an extra leading argument does not shift the roles:
// of three, number 2 gives 1 (the link text) and number 3 gives 0 (the label), as 1 and 2 do when
// there are two. A help file needs the label as hidden text right after the underlined text, which
// makes the pair a hot spot. Other output never writes the label as link data, only the section
// text found for it.
bool helpReference(bool withNumber, std::int16_t argNo, bool isStart) {
    const int fromEnd = currentArgCount() - argNo;
    if (rtfWinHelp()) {
        if (fromEnd == 1) rtfPair(isStart, "{\\uldb ", "}");
        if (fromEnd == 0) rtfPair(isStart, "{\\v ", "}");
        return true;
    }
    if (fromEnd == 1) {
        rtfPair(isStart, "{\\b ", "}");
        return true;
    }
    if (fromEnd != 0) return true;
    if (!withNumber) return false;
    // The end event arrives even though the start returned false, and the closing parenthesis
    // depends on that.
    if (!isStart) {
        rtfOut(")");
        return false;
    }
    rtfOut(" (");
    const std::string& label = currentArgText();
    if (const RefEntry* entry = lookupReference(label)) {
        rtfOut(entry->sectionText);
    } else {
        rtfOut("??");
        reportInfo("Warning: unresolved reference " + label + ".");
    }
    return false;
}

// Called at the start event, so both values are in place when the macro's end event runs
// rtfAddContentsLine. The third argument is kept as a chunk, which can still be walked later.
void keepContentsLine(std::int16_t argNo) {
    RtfRunState& r = rtfState.run;
    if (rtfWinHelp()) return;
    if (argNo == 2) r.contentsLineType = currentArgText();
    if (argNo == 3) r.contentsLineChunk = currentArgChunk();
}

// The name's extension gives way to .bmp, so chart.ps is looked up as chart.bmp. If no such file
// is found or it does not open, a placeholder with the name as given goes into the text.
void rtfPicture() {
    std::string name = currentArgText();
    std::string candidate = name;
    stripExtension(candidate);
    candidate += ".bmp";
    std::string path = findInputFile(candidate);
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) {
        rtfOut("(Insert image file ");
        rtfOut(name);
        rtfOut(")\n");
        reportInfo("Warning: could not find a BMP equivalent for " + name + ".");
        return;
    }
    reader.filesRead.push_back({path, FileRead::Kind::Picture});
    // writePicture opens the \pict group and stores the row width; writePictureBits breaks its
    // lines by that width and closes the group. When the header cannot be read no group is open,
    // so the bits must be left out.
    if (writePicture(file, rtfWinHelp())) (void)writePictureBits(file);
    std::fclose(file);
}

// The layout |l|c|r| sets both borders and a column count of 3, which gives stops at 3000, 6000
// and 9000. The values stay in the run state because rtfLineBreak repeats them for the following
// rows.
void rtfStartTable() {
    RtfRunState& r = rtfState.run;
    r.inTabular = true;
    r.leftBorder = r.rightBorder = false;
    r.columnCount = 0;
    const std::string& columns = currentArgText();
    // front and back need at least one character; an empty layout leaves no side borders and no
    // columns.
    if (!columns.empty()) {
        r.leftBorder = columns.front() == '|';
        r.rightBorder = columns.back() == '|';
    }
    for (char c : columns)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++r.columnCount;
    rtfOut("\\brdrt\\brdrs");
    if (r.leftBorder) rtfOut("\\brdrl\\brdrs");
    if (r.rightBorder) rtfOut("\\brdrr\\brdrs");
    std::string stops;
    for (int stop : rtfTabStops(r.columnCount)) stops += rtfFormat("\\tx%d ", stop);
    // Without tab stops the body would follow \brdrs, and a letter would extend it.
    rtfOut(stops.empty() ? std::string(" ") : stops);
}

// The layout is used up at its start event and not walked. The body is walked with inTabular set,
// which changes what &, line breaks and paragraphs write until the body's end event clears it.
bool table(std::int16_t argNo, bool isStart) {
    if (argNo == 1 && isStart) {
        rtfStartTable();
        return false;
    }
    if (argNo == 2 && !isStart) {
        rtfOut("\\par\\pard\n");
        writeFormats();
        rtfState.run.inTabular = false;
    }
    return true;
}

// The controls act at once, while the pushed format lets writeFormats restore them after a \pard
// inside the block. A raised alignmentLevel keeps rtfParagraph and parIndent from writing a
// first-line indent there.
void indentedBlock(bool isStart, std::string_view controls, std::string_view format,
                   bool raisesAlignment) {
    RtfRunState& r = rtfState.run;
    if (isStart) {
        rtfOut(controls);
        if (raisesAlignment) ++r.alignmentLevel;
        pushFormat(format);
    } else {
        rtfOut("\\par\\pard\n");
        if (raisesAlignment) --r.alignmentLevel;
        // The pop has to come before writeFormats, or the block's own format would be put back
        // after its end.
        popFormat();
        writeFormats();
    }
}

void helpFontSize() {
    const std::string& text = currentArgText();
    // The exact comparison means std::stoi sees only these three strings. For other text the size
    // stays as it is and is still written; \fs counts half-points, so 11 points become \fs22.
    if (text == "10" || text == "11" || text == "12") setDocumentFontSize(std::stoi(text));
    rtfOut(rtfFormat("\\fs%d\n", settings.documentFontSizes.normalSize * 2));
}

void helpFontFamily() {
    const std::string& text = currentArgText();
    if (text == "Swiss")
        rtfOut("\\f2\n");
    else if (text == "Symbol")
        rtfOut("\\f1\n");
    else if (text == "Times")
        rtfOut("\\f0\n");
}

void parIndent() {
    // The setting changes even where nothing is written. Inside an aligned block a non-zero indent
    // is only stored, while zero is written at once. RTF measures in twips, 20 to a point, so 15
    // points give \fi300.
    settings.parIndent = lengthToPoints(currentArgText());
    if (settings.parIndent != 0 && rtfState.run.alignmentLevel > 0) return;
    rtfOut(rtfFormat("\\fi%d\n", settings.parIndent * 20));
}

// Wrapped lines of the signature hang 260 twips in; the third part sets both indents back to zero.
constexpr SignaturePart funcParts[3] = {
    {"\\pard\\li260\\fi-260{\\b ", "} "}, {"{\\b ", "}"}, {"(", ")\\li0\\fi0"}};
// The parenthesis opens before the name and closes after the arguments, so it encloses both.
constexpr SignaturePart clipsFuncParts[3] = {
    {"\\pard\\li260\\fi-260{\\b ", "} "}, {"({\\b ", "}"}, {"", ")\\li0\\fi0"}};
constexpr SignaturePart pFuncParts[3] = {
    {"\\pard\\li260\\fi-260", " "}, {"(*", ")"}, {"(", ")\\li0\\fi0"}};

} // namespace

// Both the table's start and its line breaks take their stops from here, which keeps the rows
// aligned. Two columns give 6000 and 12000, one gives 6000, and a count of zero gives an empty
// list.
std::vector<int> rtfTabStops(std::int16_t columnCount) {
    std::vector<int> stops;
    if (columnCount <= 0) return stops;
    // With one column the even spread would divide by zero; its one stop goes to the end.
    const int width = columnCount == 1 ? 6000 : static_cast<std::int16_t>(6000 / (columnCount - 1));
    for (int i = 1; i <= columnCount; ++i) stops.push_back(i * width);
    return stops;
}

bool rtfArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart) {
    switch (rtfArgumentKind(name)) {
    case RtfArgument::HeadingTitle:
        // A heading inside the title keeps the title of the heading around it.
        if (argNo == 1 && !isStart && rtfState.run.headingDepth <= 1)
            rtfState.run.headingTitleChunk = currentArgChunk();
        return true;
    case RtfArgument::Func: signature(funcParts, argNo, isStart); return true;
    case RtfArgument::ClipsFunc: signature(clipsFuncParts, argNo, isStart); return true;
    case RtfArgument::PFunc: signature(pFuncParts, argNo, isStart); return true;
    case RtfArgument::Param: pair(argNo, isStart, "{\\b ", "}", "{\\i "); return true;
    case RtfArgument::CParam: pair(argNo, isStart, "{\\b ", "} ", "{\\i "); return true;
    case RtfArgument::Member:
        // Separates the type from the name, both of which stand in the one bold group that the
        // member macro opens.
        if (argNo == 1 && !isStart) rtfOut(" ");
        if (argNo == 2 && isStart) rtfState.run.functionNameChunk = currentArgChunk();
        return true;
    case RtfArgument::HelpRef: return helpReference(true, argNo, isStart);
    case RtfArgument::HelpRefN: return helpReference(false, argNo, isStart);
    case RtfArgument::AddContentsLine:
        if (isStart) keepContentsLine(argNo);
        return false;
    case RtfArgument::Picture:
        // An optional argument is passed over unless it is the second; no argument of a picture is
        // written as text.
        if (isStart && (argNo == 2 || !isCurrentArgOptional())) rtfPicture();
        return false;
    case RtfArgument::Tabular: return table(argNo, isStart);
    case RtfArgument::Quote: indentedBlock(isStart, "\\li360\n", "\\li360", true); return true;
    case RtfArgument::Quotation:
        indentedBlock(isStart, "\\li360\n", "\\li360", false);
        return true;
    case RtfArgument::Box: indentedBlock(isStart, "\\box\n", "\\box", false); return true;
    case RtfArgument::HelpFontSize:
        if (!isStart) return true;
        helpFontSize();
        return false;
    case RtfArgument::HelpFontFamily:
        if (!isStart) return true;
        helpFontFamily();
        return false;
    case RtfArgument::ParIndent:
        if (argNo != 1 || !isStart) return true;
        parIndent();
        return false;
    case RtfArgument::Item:
        // The label is kept and not written here, because rtfEndItem has to write the item's
        // paragraph start first.
        if (isStart && isCurrentArgOptional()) {
            rtfState.run.pendingItemLabel = currentArgChunk();
            return false;
        }
        return true;
    case RtfArgument::Other: break;
    }
    return defaultArgumentEvent(name, argNo, isStart);
}
