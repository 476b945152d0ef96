// Document-wide settings that the default handlers and the initialisation file set and
// the writers read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/document.h"
#include "reader/text_input.h"

enum class DocumentStyle : std::int16_t { Report = 1, Article = 2, Letter = 3, Book = 4, Slides = 5 };

struct DocumentFontSizes {
    std::int16_t normalSize = 10;
    std::int16_t smallSize = 8;
    std::int16_t tinySize = 6;
    std::int16_t largeSize = 12;
    std::int16_t LargeSize = 14;
    std::int16_t LARGESize = 18;
    std::int16_t hugeSize = 20;
    std::int16_t HugeSize = 24;
    std::int16_t HUGESize = 28;
};

struct DocumentSettings {
    DocumentStyle documentStyle = DocumentStyle::Report;
    std::int16_t parSkip = 0;
    std::int16_t parIndent = 0;
    DocumentFontSizes documentFontSizes;
    std::int16_t chapterFontSize = 18;
    std::int16_t sectionFontSize = 14;
    std::int16_t subsectionFontSize = 12;
    const DocChunk* titleChunk = nullptr; // argument chunks of the current tree
    const DocChunk* authorChunk = nullptr;
    const DocChunk* dateChunk = nullptr;
    std::optional<std::string> currentLabel;
};

extern DocumentSettings settings;
// Start-up values for everything, heading sizes included.
void resetDocumentSettings();
// What the end of a conversion run restores: kept chunks and label gone, Report style,
// 10 point; paragraph skip and indent and the heading sizes carry over to the next run.
void resetDocumentSettingsForRun();

// Installs the 10, 11 or 12 point set; any other size changes nothing.
void setDocumentFontSize(int points);
std::int16_t lengthToPoints(std::string_view text);

// The open list environments of a writer, innermost last.
enum class ListKind : std::int16_t { Enumerate = 1, Itemize = 2, Description = 3 };
struct ListRecord {
    ListKind listKind = ListKind::Itemize;
    std::int16_t itemCount = 0;
};
