// Helpers that the files of the RTF writer share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "reader/document.h"
#include "rtf/rtf_state.h"

// printf-style formatting into a growing string.
std::string rtfFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// To the current output, without column counting.
void rtfOut(std::string_view text);
// Straight into a file, whatever the current output is; a file that is not open takes
// nothing.
void rtfWriteTo(std::FILE* file, std::string_view text);
// Writes start at a start event and end at an end event. A start holding "{" opens a
// group that end, which begins with "}", closes; the group is kept on the open groups, so
// a heading between the two closes it in the topic it leaves and opens it again after.
void rtfPair(bool isStart, std::string_view start, std::string_view end);
// Walks a kept argument's content again, into the current output.
void rtfWriteChunk(const DocChunk* chunk);

bool rtfWinHelp();
bool rtfArticleStyle();

// The tab stops of a table row: the columns spread evenly over 6000 twips. One column
// gets a single stop at 6000, a column list without letters none.
std::vector<int> rtfTabStops(std::int16_t columnCount);

void writeRtfHeader(std::FILE* file);
void prepareRtfText(DocChunk* chunk);
// Whether a macro starts a new line of output (a heading, a paragraph, a list, a block),
// so that the line end of the text before it needs no space.
bool rtfMacroBreaksLine(std::string_view name);
// Whether a macro only sets the font or size of its text (or is a plain brace group), so
// that the text after it goes on with the same line as the text inside it.
bool rtfMacroStylesText(std::string_view name);
// The heading level of the macro, 1 to 4, or 0 for any other macro.
int rtfHeadingLevel(std::string_view name);
void pushFormat(std::string_view text);
void popFormat();
void writeFormats();

// Headings, the references heading, captions and the contents (headings.cpp).
// level is 1 (chapter) to 4 (subsubsection); numbered says whether linear mode numbers it.
void rtfStartHeading(int level, bool numbered, std::string_view name);
void rtfEndHeading(int level, bool numbered);
void rtfReferencesHeading();
void rtfStartCaption();
void rtfEndCaption();
void rtfTableOfContents();
void rtfAddContentsLine();

// Pictures (bitmap.cpp).
struct BmpInfo {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t planes = 0;
    std::int16_t bitsPerPixel = 0;
};
bool readBmpHeader(std::FILE* file, BmpInfo& info);
bool writePicture(std::FILE* file, bool wbitmap);
bool writePictureBits(std::FILE* file);
