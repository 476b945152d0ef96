// The HTML writer's state and the helpers its run and its event handlers share.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/document.h"
#include "services/open_groups.h"
#include "services/settings.h"

// 1 chapter, 2 section, 3 subsection, 4 subsubsection.
constexpr int htmlLevelCount = 4;

struct HtmlPage {
    // One stream for the level for the whole run: a new page reopens it on the new name,
    // so output saved by a handler across a page change reaches the new page.
    std::FILE* file = nullptr;
    // The descriptor the stream writes through, owned by the stream: a new page swaps its
    // own in, which costs no system call beyond closing the old page.
    int* descriptor = nullptr;
    // The page's file name without its directory, as links use it; kept across runs.
    std::optional<std::string> name;
    // The page the stream is writing, as the user named it, for messages.
    std::string path;
};

// Cleared at the start of every htmlRun.
struct HtmlRunState {
    // 32 bits, so that a very long document cannot wrap the page numbers round.
    std::int32_t pageCounter = 0;
    std::FILE* contentsPageFile = nullptr;
    std::string contentsPageName;
    bool htmlInVerbatim = false;
    // A page that could not be opened fails the run once the walk has finished.
    bool pageOpenFailed = false;
    // Set while the title block is written, so a \maketitle inside the title or author
    // cannot write it again from within itself.
    bool writingTitleBlock = false;
    // The walk met \tableofcontents; without one the contents page ends with the list.
    bool contentsCopied = false;
    // The preparation pass is inside \verb, whose text is escaped and not converted.
    bool htmlInVerb = false;
    // The tags open at this point of the walk.
    OpenGroups tags;
    // The References page has opened the list of the bibliography's entries.
    bool referencesListOpen = false;
    // Headings being written: 1 inside a heading, more inside headings in its title.
    int headingDepth = 0;
    // Tables open around the walk: a line break there ends a row, "&" a cell.
    int tableDepth = 0;
    // References into the tree of the current run; they own nothing.
    const DocChunk* headingTitleChunk = nullptr;
    const DocChunk* pendingItemLabel = nullptr;
    const DocChunk* linkFileChunk = nullptr;
    const DocChunk* linkTextChunk = nullptr;
};

struct HtmlWriterState {
    HtmlRunState run;
    std::array<HtmlPage, htmlLevelCount> pages;
    // An unbalanced document leaves its open lists here for the next run.
    std::vector<ListRecord> listStack;
};

extern HtmlWriterState htmlState;

inline HtmlPage& htmlPage(int level) { return htmlState.pages[static_cast<std::size_t>(level - 1)]; }

// Closes the level's page and opens the next numbered one in its place; a page that
// cannot be opened is reported and fails the run.
void openHtmlPage(int level);
void prepareHtmlText(DocChunk& chunk);
void convertHtmlText(DocChunk& textChunk);

// Copies the contents list of the previous run into the contents page, or says that
// there is none yet.
void copyPreviousContents();

// Writes a kept chunk's content with the events of the macros inside it.
void writeHtmlChunk(const DocChunk* chunk);

// A page's file name as the file part of a link: every byte but letters, digits and
// "-._~/" percent-encoded, so that "#", "?", "%" or a quote in the output name still
// names the file.
std::string htmlLinkTarget(std::string_view fileName);
// A label as the fragment of a link to the anchor named by it: the characters that a URL
// may not hold as they stand are percent-encoded, so that "\label{sec:a }" is found by its
// link, whose trailing blank a browser would strip.
std::string htmlFragment(std::string_view label);
// Text as element content or attribute value: "&", "<", ">" and the double quote as
// entities. Every text of the document reaches a page through this one table.
std::string htmlEscapedText(std::string_view text);
