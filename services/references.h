// Cross-references: names to what a reference prints, carried between runs in the
// reference file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "reader/document.h"

struct RefEntry {
    std::string label;
    std::optional<std::string> fileName;
    std::string sectionText; // "??" while nothing is known
};

struct ReferenceState {
    // Insertion order, each entry held in its slot; a removed entry leaves an empty slot
    // until the table is compacted.
    std::vector<std::optional<RefEntry>> referenceTable;
    // For each slot, the next slot under the same label (npos for none): a loaded file
    // may hold a label twice, and the later entry must surface once the first is removed.
    std::vector<std::size_t> nextSameLabel;
    // The first and last slot of each label, by open addressing with linear probing, at
    // most half full. A probe compares the label of the entry in the first slot, so the
    // index keeps no text of its own; first is npos in a free place.
    struct LabelSlots {
        std::size_t hash;
        std::size_t first;
        std::size_t last;
    };
    std::vector<LabelSlots> index;
    std::size_t labels = 0;
    std::size_t liveEntries = 0;
    std::int32_t topicCounter = 0;
    std::string topicNameBuffer;
    // Labels already given to a heading in this run: a label that a document defines
    // twice names only its first heading, as a topic name must be unique.
    std::unordered_set<std::string, TextHash, std::equal_to<>> labelTopics;
};

extern ReferenceState references;
// Empties the table and sets the topic counter back to 0.
void resetReferences();

// The topic name of a heading: the label right after it, or a generated "topicN". The
// text stays valid until the next call.
const std::string& makeTopicName(const DocChunk* following);
// The same for the chunks that follow a heading; a label after blanks and line ends is
// the heading's too ("\section{Intro}", then "\label{intro}" on the next line).
const std::string& makeTopicName(ChunkRange<const DocChunk> following);
// Registers label with a section text built from prefix and the non-zero levels
// ("section 3.2"); an earlier entry under label is removed, so the label moves to the end.
void addReference(std::string_view label, const std::optional<std::string>& fileName,
                  const std::optional<std::string>& prefix, std::int16_t level1,
                  std::int16_t level2, std::int16_t level3, std::int16_t level4);
// Appends an entry without looking for an earlier one under the same label. The entry
// moves when the table next changes, so the pointer is for use at once.
RefEntry* appendReference(std::string label, std::optional<std::string> fileName,
                          std::string sectionText);
// The first entry added under label, or none; valid, as above, until the table changes.
RefEntry* lookupReference(std::string_view label);
// Writes the table to a file staged in the run's output set, which puts it at path when
// the run commits; false, reported, when it cannot be written whole.
bool saveReferences(const std::string& path);
// The bytes of the reference file, handed to write a block at a time; each entry not
// resolved is reported as saving reports it.
void writeReferences(const std::function<void(std::string_view)>& write);
void loadReferences(const std::string& path);
// The same for the bytes of a reference file handed in from memory.
void loadReferenceText(std::string_view bytes);
