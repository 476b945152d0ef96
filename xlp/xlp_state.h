// State of the XLP writer: the files and tables of one run, and what lives across runs.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/document.h"
#include "services/open_groups.h"
#include "services/settings.h"

struct XlpLink {
    std::int32_t linkId;
    std::string label;
};

// One \helpref being walked; links nested in a link's text keep their own record.
struct XlpOpenLink {
    std::int16_t mandatorySeen = 0;
    std::int32_t linkId = -1;
};

constexpr std::size_t xlpLevelCount = 4;

// The fields that every xlpRun sets back at its start.
struct XlpRunState {
    std::int32_t blockIdCounter = 0;
    // Set while the title block is written, so a \maketitle inside the title or author
    // cannot write it again from within itself.
    bool writingTitleBlock = false;
    // Level 1 (chapters) to 4 (subsubsections) at index 0 to 3.
    std::array<std::FILE*, xlpLevelCount> levelFiles{};
    std::FILE* indexFile = nullptr;
    // Where the level files and then the index lie in the run's private folder.
    std::array<std::string, xlpLevelCount + 1> workingPaths;
    std::vector<XlpLink> linkList;
    // Label to target id; only the first registration of a label counts.
    std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> targetTable;
    // Chunk of the current tree; owns nothing.
    const DocChunk* pendingItemLabel = nullptr;
    std::vector<XlpOpenLink> openLinks;
    // Target block of each heading being walked: a link in its title takes over
    // currentTargetId, and the heading must still register its own target.
    std::vector<std::int32_t> openHeadingTargets;
    // The style blocks open at this point of the walk.
    OpenGroups blocks;
    // Headings being written: 1 inside a heading, more inside headings in its title.
    int headingDepth = 0;
};

struct XlpWriterState {
    XlpRunState run;
    std::int32_t currentTargetId = -1;
    std::vector<ListRecord> listStack;
    std::int16_t columnCount = 0;
    std::int16_t columnNumber = 0;
    // The column specification of a table is its first argument that is not optional.
    std::int16_t columnSpecArgNo = 1;
};

extern XlpWriterState xlpState;

// Hands out block ids in document order, from 0 in every run.
std::int32_t nextBlockId();
// "\hy-<kind>{<id>}{" with a fresh id.
std::string xlpBlockOpener(int kind);
// Writes to a file of the run; a file that is not open receives nothing.
void xlpWrite(std::FILE* file, std::string_view text);
// "<link id> <target id>\n" into the index.
void xlpWriteIndexLine(std::int32_t linkId, std::int32_t targetId);
// Copies a whole file byte for byte to the end of out; false when it cannot be read.
bool xlpAppendFile(std::FILE* out, const std::string& path);
