// Cross-references: names to what a reference prints, carried between runs in the
// reference file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/document.h"

struct RefEntry {
    std::string label;
    std::optional<std::string> fileName;
    std::string sectionText; // "??" while nothing is known
};

struct ReferenceState {
    // Insertion order, with a hash index beside it; removed entries leave a null slot.
    std::vector<std::unique_ptr<RefEntry>> referenceTable;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index;
    std::int32_t topicCounter = 0;
    std::string topicNameBuffer;
};

extern ReferenceState references;
void resetReferences();

// The topic name of a heading: the label right after it, or a generated "topicN".
const std::string& makeTopicName(const DocChunk* following);
void addReference(std::string_view label, const std::optional<std::string>& fileName,
                  const std::optional<std::string>& prefix, std::int16_t level1,
                  std::int16_t level2, std::int16_t level3, std::int16_t level4);
RefEntry* lookupReference(std::string_view label);
void saveReferences(const std::string& path);
void loadReferences(const std::string& path);
