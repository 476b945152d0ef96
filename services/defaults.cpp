/*
 * Gives macros and arguments a meaning that does not depend on the output form. Each event's name
 * is looked up in a static table, and the kind found there selects text to write, a setting to
 * change or a lookup in the references and bibliography. Where fonts or paragraphs are needed, the
 * code sends macroEvent and argumentEvent calls as if the document had held those macros, so the
 * active writer renders them in its own way. Results are kept in the shared settings and
 * bibliography, which makes the order of events in the document matter.
 */
#include "services/defaults.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "reader/messages.h"
#include "reader/name_table.h"
#include "reader/traversal.h"
#include "services/bibliography.h"
#include "services/references.h"
#include "services/settings.h"

namespace {

enum class DefaultMacro : std::uint8_t { Text, Abstract, References, Sl, Today, Noindent };

struct MacroRow {
    DefaultMacro kind;
    std::string_view text; // what a Text row writes
};

// Returns null for a name without a default meaning. The table is built on the first call and
// lives until the program ends, so the pointer stays valid.
const MacroRow* defaultMacroRow(std::string_view name) {
    static const NameTable<MacroRow> rows = {
        {"abstract", {DefaultMacro::Abstract, {}}},
        {"cinsert", {DefaultMacro::Text, "<<"}},
        {"cextract", {DefaultMacro::Text, ">>"}},
        {"destruct", {DefaultMacro::Text, "~"}},
        {"~", {DefaultMacro::Text, "~"}},
        {"_~", {DefaultMacro::Text, " "}},
        {",", {DefaultMacro::Text, " "}},
        {":", {DefaultMacro::Text, " "}},
        {";", {DefaultMacro::Text, " "}},
        {"!", {DefaultMacro::Text, " "}},
        {"_", {DefaultMacro::Text, "_"}},
        {"#", {DefaultMacro::Text, "#"}},
        // A "#" outside a macro body is no parameter, only the character.
        {"_#", {DefaultMacro::Text, "#"}},
        {"&", {DefaultMacro::Text, "&"}},
        {"%", {DefaultMacro::Text, "%"}},
        {"$", {DefaultMacro::Text, "$"}},
        {"{", {DefaultMacro::Text, "{"}},
        {"}", {DefaultMacro::Text, "}"}},
        {" ", {DefaultMacro::Text, " "}},
        {"(", {DefaultMacro::Text, ""}},
        {")", {DefaultMacro::Text, ""}},
        {"copyright", {DefaultMacro::Text, "(c)"}},
        {"backslash", {DefaultMacro::Text, "\\"}},
        {"ldots", {DefaultMacro::Text, "..."}},
        {"cdots", {DefaultMacro::Text, "..."}},
        {"LaTeX", {DefaultMacro::Text, "LaTeX"}},
        {"TeX", {DefaultMacro::Text, "TeX"}},
        {"pounds", {DefaultMacro::Text, "\xA3"}}, // the pound sign of the Windows code page
        {"sl", {DefaultMacro::Sl, {}}},
        {"today", {DefaultMacro::Today, {}}},
        {"noindent", {DefaultMacro::Noindent, {}}},
        {"references", {DefaultMacro::References, {}}},
        {"|", {DefaultMacro::Text, "|"}},
        {"vdots", {DefaultMacro::Text, "|"}},
    };
    return rows.find(name);
}

enum class DefaultArgument : std::uint8_t {
    Ref,
    Label,
    Author,
    Date,
    Title,
    DocumentStyle,
    Cite,
    Nocite,
    HelpFontSize,
    Pageref,
    ParSkip,
    ParIndent,
    Sl,
    Typeout,
    Footnote,
    Bibliography,
    Multicolumn,
    LabelWidth,
    LayoutOption,
    Swallow, // layout commands with nothing to show in any output form
    Other,
};

DefaultArgument defaultArgumentKind(std::string_view name) {
    // Filled inside a lambda so that the table can be const and still take the swallowed names
    // from a plain list, once, on the first call.
    static const NameTable<DefaultArgument> kinds = [] {
        NameTable<DefaultArgument> k = {
            {"ref", DefaultArgument::Ref},
            {"label", DefaultArgument::Label},
            {"author", DefaultArgument::Author},
            {"date", DefaultArgument::Date},
            {"title", DefaultArgument::Title},
            {"documentstyle", DefaultArgument::DocumentStyle},
            {"bibliographystyle", DefaultArgument::Swallow},
            {"cite", DefaultArgument::Cite},
            {"shortcite", DefaultArgument::Cite},
            {"nocite", DefaultArgument::Nocite},
            {"helpfontsize", DefaultArgument::HelpFontSize},
            {"pageref", DefaultArgument::Pageref},
            {"parskip", DefaultArgument::ParSkip},
            {"parindent", DefaultArgument::ParIndent},
            {"sl", DefaultArgument::Sl},
            {"typeout", DefaultArgument::Typeout},
            {"footnote", DefaultArgument::Footnote},
            {"bibliography", DefaultArgument::Bibliography},
            {"multicolumn", DefaultArgument::Multicolumn},
            {"thebibliography", DefaultArgument::LabelWidth},
            {"figure", DefaultArgument::LayoutOption},
            {"figure*", DefaultArgument::LayoutOption},
            {"table", DefaultArgument::LayoutOption},
            {"table*", DefaultArgument::LayoutOption},
            {"\\", DefaultArgument::LayoutOption},
            {"itemize", DefaultArgument::LayoutOption},
            {"enumerate", DefaultArgument::LayoutOption},
            {"description", DefaultArgument::LayoutOption},
        };
        // Layout, counters, and the entries of a book's index, which LaTeX prints only in
        // the index that makeindex builds: none of them is text where it stands.
        for (std::string_view swallowed :
             {"pagestyle", "cline", "arabic", "alph", "Alph", "roman", "Roman", "setcounter",
              "addtocounter", "addcontentsline", "newcounter", "textwidth", "textheight",
              "baselineskip", "vspace*", "hspace*", "vspace", "hspace", "vskip*", "hskip*",
              "vskip", "hskip", "pagenumbering", "index"})
            k.insert(swallowed, DefaultArgument::Swallow);
        return k;
    }();
    const DefaultArgument* found = kinds.find(name);
    // An unknown name becomes Other, which lets its argument be walked as ordinary text.
    return found ? *found : DefaultArgument::Other;
}

// Sends the start events of a macro with one argument. The caller writes the argument's text
// itself, so the answer of argumentEvent is not used. Each call needs a closeFont with the same
// name, and nested fonts must close in reverse order.
void openFont(std::string_view name) {
    macroEvent(name, 1, true);
    argumentEvent(name, 1, true);
}

// The mirror of openFont: the argument ends before the macro that holds it.
void closeFont(std::string_view name) {
    argumentEvent(name, 1, false);
    macroEvent(name, 1, false);
}

void writeAbstractHeading() {
    openFont("flushleft");
    openFont("bf");
    openFont("LARGE");
    outputText("Abstract", true);
    closeFont("LARGE");
    closeFont("bf");
    closeFont("flushleft");
    // A writer sees three paragraph starts in a row and then three ends, not three pairs.
    for (int i = 0; i < 3; ++i) macroEvent("par", 0, true);
    for (int i = 0; i < 3; ++i) macroEvent("par", 0, false);
}

// Opens its fonts in the opposite order to the abstract heading.
void writeReferencesHeading() {
    openFont("flushleft");
    openFont("LARGE");
    openFont("bf");
    outputText("References", false);
    closeFont("bf");
    closeFont("LARGE");
    closeFont("flushleft");
    macroEvent("par", 0, true);
    macroEvent("par", 0, false);
}

// "Thu Mar 07 09:05:03 1996" and a newline: the C library's date form, but with the day
// of the month always in two digits, and English names whatever the locale.
void writeToday() {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Without a local time nothing is written.
    if (!localtime_r(&now, &local)) return;
    char text[64];
    // tm_year counts from 1900, so 96 prints as 1996. The remainders keep the indexes inside the
    // name tables. The usual text takes 25 characters and a terminator, well within the buffer.
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", days[local.tm_wday % 7],
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    outputText(text, true);
}

void resolveReference(std::string label) {
    const RefEntry* entry = lookupReference(label);
    if (!entry) {
        outputText("??", true);
        reportInfo("Warning: unresolved reference " + label + ".");
        return;
    }
    if (entry->sectionText == "??") {
        outputText("??", true);
        return;
    }
    std::string_view text = entry->sectionText;
    auto space = text.find(' ');
    if (space != std::string_view::npos) outputText(text.substr(space + 1), true);
}

// One key writes its entry's text ("[3]", or "??" before it is resolved); several write
// their numbers in one pair of brackets, "[1, 3]", as LaTeX does.
void writeCitation(std::string_view keys) {
    // Both forms are built in one pass, since the number of keys is known only at the end: single
    // keeps the first text whole, joined collects every text without its brackets.
    std::string single;
    std::string joined;
    int count = 0;
    forEachCitedKey(keys, [&](std::string_view key) {
        // The key is recorded as cited whether or not the lookup below finds a resolved entry.
        addCitation(key);
        const RefEntry* entry = lookupReference(key);
        std::string_view text = entry ? std::string_view(entry->sectionText) : "??";
        if (text == "??") reportInfo("Warning: unresolved citation " + std::string(key) + ".");
        if (count++ == 0) single = text;
        else joined += ", ";
        if (text.size() > 2 && text.front() == '[' && text.back() == ']')
            text = text.substr(1, text.size() - 2);
        joined += text;
    });
    // An argument that yields no key still leaves a visible mark in the output.
    if (count == 0) {
        outputText("??", true);
        reportInfo("Warning: unresolved citation .");
        return;
    }
    outputText(count == 1 ? single : "[" + joined + "]", true);
}

// The first of 10, 11 and 12 that occurs anywhere in the text.
void selectSizeIn(std::string_view text) {
    // The order of the sizes decides, not their place in the text: "12pt,10pt" selects 10. When
    // none occurs, the size stays as it was.
    for (int size : {10, 11, 12}) {
        if (text.find(std::to_string(size)) != std::string_view::npos) {
            setDocumentFontSize(size);
            return;
        }
    }
}

// Compares only the start of the name, so "article" and any other name in "art" select Article. An
// unknown style leaves the current one in place.
void selectStyle(std::string_view style) {
    if (style.starts_with("art"))
        settings.documentStyle = DocumentStyle::Article;
    else if (style.starts_with("rep"))
        settings.documentStyle = DocumentStyle::Report;
    else if (style.starts_with("book") || style.starts_with("thesis"))
        settings.documentStyle = DocumentStyle::Book;
    else if (style.starts_with("letter"))
        settings.documentStyle = DocumentStyle::Letter;
    else if (style.starts_with("slides"))
        settings.documentStyle = DocumentStyle::Slides;
}

// Announces the document size as a one-argument \helpfontsize, so that a writer that
// knows it sets up its fonts and one that does not sets the same size again.
void announceDocumentFontSize() {
    macroEvent("helpfontsize", 1, true);
    {
        // The block ends the override's life after the argument's two events and before the
        // macro's closing event.
        ArgumentTextOverride size(std::to_string(settings.documentFontSizes.normalSize));
        argumentEvent("helpfontsize", 1, true);
        argumentEvent("helpfontsize", 1, false);
    }
    macroEvent("helpfontsize", 1, false);
}

// Runs for each argument. For "[12pt]{report}" the optional one sets size 12; the required one
// then selects Report, finds no size in its own text and announces 12. Announcing only at the
// required argument lets a size from the options before it take effect first.
void applyDocumentStyle() {
    std::string text = currentArgText();
    bool styleArgument = !isCurrentArgOptional();
    if (styleArgument) selectStyle(text);
    selectSizeIn(text);
    if (styleArgument) announceDocumentFontSize();
}

} // namespace

// Handles a macro's start or end event; a name without a row is ignored.
void defaultMacroEvent(std::string_view name, std::int16_t argCount, bool isStart) {
    const MacroRow* row = defaultMacroRow(name);
    if (!row) return;
    // Tested before the isStart check because a font needs its end event as well as its start.
    // Both go back through macroEvent as "it", so slanted text looks like the writer's italics.
    if (row->kind == DefaultMacro::Sl) {
        macroEvent("it", argCount, isStart);
        return;
    }
    // The other kinds act once, at the start; without this their text would be written again at
    // the end.
    if (!isStart) return;
    switch (row->kind) {
    case DefaultMacro::Text: outputText(row->text, true); break;
    case DefaultMacro::Abstract: writeAbstractHeading(); break;
    case DefaultMacro::References: writeReferencesHeading(); break;
    case DefaultMacro::Today: writeToday(); break;
    case DefaultMacro::Noindent: settings.parIndent = 0; break;
    // Dealt with above; the case is here only to cover every kind.
    case DefaultMacro::Sl: break;
    }
}

// The result tells the caller whether to walk the argument's children. Cases that use up the
// argument themselves, by writing a replacement or storing a value, return false at the start so
// that its raw text is not written too.
bool defaultArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart) {
    switch (defaultArgumentKind(name)) {
    case DefaultArgument::Ref:
        if (!isStart || argNo != 1) return true;
        resolveReference(currentArgText());
        return false;
    case DefaultArgument::Label:
        if (isStart && argNo == 1) settings.currentLabel = currentArgText();
        return false;
    case DefaultArgument::Author:
        // Author, date and title keep the argument's chunk in the settings, and nothing is written
        // where the macro stands. A later use of the same macro replaces the earlier chunk.
        if (isStart && argNo == 1) settings.authorChunk = currentArgChunk();
        return false;
    case DefaultArgument::Date:
        if (isStart && argNo == 1) settings.dateChunk = currentArgChunk();
        return false;
    case DefaultArgument::Title:
        if (isStart && argNo == 1) settings.titleChunk = currentArgChunk();
        return false;
    case DefaultArgument::DocumentStyle:
        if (isStart) applyDocumentStyle();
        return false;
    case DefaultArgument::Cite:
        // Only the required argument holds keys. An optional note, as in "\cite[p. 5]{key}", is
        // walked as ordinary text.
        if (!isStart || isCurrentArgOptional()) return true;
        writeCitation(currentArgText());
        return false;
    case DefaultArgument::Nocite:
        if (!isStart || isCurrentArgOptional()) return true;
        // Records the keys without writing anything; the key "*" stands for every entry of the
        // bibliography.
        forEachCitedKey(currentArgText(), [](std::string_view key) {
            if (key == "*")
                bibliography.citeEveryEntry = true;
            else
                addCitation(key);
        });
        return false;
    case DefaultArgument::HelpFontSize: {
        if (!isStart) return true;
        const std::string& size = currentArgText();
        // The exact comparison means std::stoi only meets a plain number. Anything else, "12pt"
        // included, leaves the size unchanged.
        if (size == "10" || size == "11" || size == "12") setDocumentFontSize(std::stoi(size));
        return false;
    }
    case DefaultArgument::Pageref:
        if (!isStart) return true;
        // No page number is looked up, so every label gets the same placeholder.
        outputText(" ??", true);
        return false;
    case DefaultArgument::ParSkip:
        if (!isStart || argNo != 1) return true;
        settings.parSkip = lengthToPoints(currentArgText());
        return false;
    case DefaultArgument::ParIndent:
        if (!isStart || argNo != 1) return true;
        settings.parIndent = lengthToPoints(currentArgText());
        return false;
    // The counterpart of the Sl macro above: the writer's own answer for "it" decides whether the
    // children are walked.
    case DefaultArgument::Sl: return argumentEvent("it", argNo, isStart);
    case DefaultArgument::Typeout:
        if (isStart) reportInfo(currentArgText());
        return true;
    case DefaultArgument::Footnote:
        // The note is set inline, its children walked between the two events:
        // "word\footnote{note}" becomes "word (note)".
        outputText(isStart ? " (" : ")", true);
        return true;
    case DefaultArgument::Bibliography:
        if (!isStart) return true;
        bibliographyStep(std::string(currentArgText()));
        return false;
    // The first two arguments give the number of columns and their alignment; only the third is
    // text.
    case DefaultArgument::Multicolumn: return isStart && argNo == 3;
    // "\begin{thebibliography}{99}": the widest label, for LaTeX to measure the labels'
    // indent by; not text of the list.
    case DefaultArgument::LabelWidth: return argNo != 1;
    // An optional argument that tells LaTeX how to set the text, not what it says: the
    // placement of a float ("[htbp]"), the space after a line break ("\\[2pt]"), the
    // layout of a list ("[noitemsep]").
    case DefaultArgument::LayoutOption: return !isCurrentArgOptional();
    case DefaultArgument::Swallow: return false;
    case DefaultArgument::Other: return true;
    }
    return true;
}
