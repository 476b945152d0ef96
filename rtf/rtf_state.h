// The RTF writer's program-wide state, grouped by who clears it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "reader/document.h"
#include "services/open_groups.h"
#include "services/settings.h"

// Cleared at the start of every rtfRun.
struct RtfRunState {
    // A heading has written its contents entry in this run; the conversion run also
    // clears it after every run.
    bool headingWritten = false;
    std::int16_t listLevel = 0;
    std::int16_t alignmentLevel = 0;
    bool inTabular = false;
    bool leftBorder = false;
    bool rightBorder = false;
    std::int16_t columnCount = 0;
    std::optional<std::string> contentsLineType;
    bool rtfInVerbatim = false;
    // The title page is being written; a \maketitle inside the title or author it writes
    // would otherwise write the page again without end.
    bool writingTitlePage = false;
    // The chunk references below own nothing and die with the tree; the run clears them
    // too, so a heading or function of one run can never reach a chunk of the last one.
    const DocChunk* pendingItemLabel = nullptr;
    const DocChunk* headingTitleChunk = nullptr;
    const DocChunk* functionNameChunk = nullptr;
    // The third argument of the last \addcontentsline, written as converted text.
    const DocChunk* contentsLineChunk = nullptr;
    // The font and size groups open at this point of the walk.
    OpenGroups groups;
    // Headings being written: 1 inside a heading, more inside headings in its title.
    int headingDepth = 0;
};

// Set to 0 at the end of every run; headings reset the levels below them.
struct RtfHeadingCounters {
    std::int16_t chapterNo = 0;
    std::int16_t sectionNo = 0;
    std::int16_t subsectionNo = 0;
    std::int16_t subsubsectionNo = 0;
    std::int16_t figureNo = 0;
};

// Open only between the creation and the closing of the files in rtfRun. In linear mode
// only chaptersFile is opened; writing to a file that is not open writes nothing.
struct RtfFiles {
    std::FILE* chaptersFile = nullptr;
    std::FILE* sectionsFile = nullptr;
    std::FILE* subsectionsFile = nullptr;
    std::FILE* subsubsectionsFile = nullptr;
};

struct RtfWriterState {
    RtfRunState run;
    RtfHeadingCounters counters;
    RtfFiles files;
    // Kept for the whole program: an environment left open in one run stays on the
    // stacks in the next.
    std::vector<ListRecord> listStack;
    std::vector<std::string> formatStack;
    // Bytes per line of a picture's hexadecimal dump, set by the picture head.
    std::int32_t widthBytes = 0;
};

extern RtfWriterState rtfState;
