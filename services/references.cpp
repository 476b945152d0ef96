#include "services/references.h"

#include <cstdio>

#include "reader/messages.h"
#include "services/output_set.h"
#include "services/text_file.h"

ReferenceState references;

void resetReferences() { references = ReferenceState{}; }

namespace {

constexpr std::size_t noSlot = static_cast<std::size_t>(-1);
// Re-registering leaves null slots behind; once they outnumber the live entries the table
// is packed, so neither saving nor memory grows with the number of re-registrations.
constexpr std::size_t minimumSlotsBeforeCompaction = 1024;

void compactTable() {
    auto& table = references.referenceTable;
    std::vector<std::size_t> newSlot(table.size(), noSlot);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) continue;
        newSlot[i] = kept;
        table[kept] = std::move(table[i]);
        references.nextSameLabel[kept] = references.nextSameLabel[i];
        ++kept;
    }
    table.resize(kept);
    references.nextSameLabel.resize(kept);
    for (auto& next : references.nextSameLabel)
        if (next != noSlot) next = newSlot[next];
    for (auto& [label, slots] : references.index) {
        slots.first = newSlot[slots.first];
        slots.last = newSlot[slots.last];
    }
}

void removeFirstEntry(std::string_view label) {
    auto found = references.index.find(label);
    if (found == references.index.end()) return;
    std::size_t slot = found->second.first;
    std::size_t next = references.nextSameLabel[slot];
    references.referenceTable[slot].reset();
    --references.liveEntries;
    if (next == noSlot)
        references.index.erase(found);
    else
        found->second.first = next;
    std::size_t slots = references.referenceTable.size();
    if (slots >= minimumSlotsBeforeCompaction && slots > 2 * references.liveEntries)
        compactTable();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One line of the reference file: label, file name, one separator, then the section
// text to the line's end. A line that lacks any of these is skipped.
void loadReferenceLine(std::string_view line) {
    std::size_t pos = 0;
    auto word = [&]() {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        std::size_t start = pos;
        while (pos < line.size() && !isBlank(line[pos])) ++pos;
        return line.substr(start, pos - start);
    };
    std::string_view label = word();
    if (label.empty()) return;
    std::string_view fileName = word();
    if (fileName.empty() || pos >= line.size()) return;
    appendReference(std::string(label), std::string(fileName), std::string(line.substr(pos + 1)));
}

void loadReferenceLines(std::string_view rest) {
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        loadReferenceLine(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

} // namespace

const std::string& makeTopicName(const DocChunk* following) {
    std::string& name = references.topicNameBuffer;
    if (following && following->kind == ChunkKind::Macro && following->name() == "label" &&
        !following->children().empty()) {
        const DocChunk* arg = following->children().front();
        if (arg->kind == ChunkKind::Arg && !arg->children().empty() &&
            arg->children().front()->kind == ChunkKind::Text) {
            name = arg->children().front()->value();
            return name;
        }
    }
    name = "topic" + std::to_string(references.topicCounter++);
    return name;
}

void addReference(std::string_view label, const std::optional<std::string>& fileName,
                  const std::optional<std::string>& prefix, std::int16_t level1,
                  std::int16_t level2, std::int16_t level3, std::int16_t level4) {
    // The arguments may belong to the entry that is about to be removed.
    std::string key(label);
    std::optional<std::string> file = fileName;
    std::string sectionText;
    if (prefix) {
        sectionText = *prefix;
        sectionText += ' ';
    }
    if (level1 != 0) sectionText += std::to_string(level1);
    if (level2 != 0) {
        if (level1 != 0) sectionText += '.';
        sectionText += std::to_string(level2);
    }
    if (level3 != 0) sectionText += "." + std::to_string(level3);
    if (level4 != 0) sectionText += "." + std::to_string(level4);
    if (sectionText.empty()) sectionText = "??";
    removeFirstEntry(key);
    appendReference(std::move(key), std::move(file), std::move(sectionText));
}

RefEntry* appendReference(std::string label, std::optional<std::string> fileName,
                          std::string sectionText) {
    std::size_t slot = references.referenceTable.size();
    auto entry = std::make_unique<RefEntry>();
    entry->label = std::move(label);
    entry->fileName = std::move(fileName);
    entry->sectionText = std::move(sectionText);
    RefEntry* added = entry.get();
    references.referenceTable.push_back(std::move(entry));
    references.nextSameLabel.push_back(noSlot);
    ++references.liveEntries;
    auto [found, inserted] =
        references.index.try_emplace(added->label, ReferenceState::LabelSlots{slot, slot});
    if (!inserted) {
        references.nextSameLabel[found->second.last] = slot;
        found->second.last = slot;
    }
    return added;
}

RefEntry* lookupReference(std::string_view label) {
    auto found = references.index.find(label);
    if (found == references.index.end()) return nullptr;
    return references.referenceTable[found->second.first].get();
}

void writeReferences(const std::function<void(std::string_view)>& write) {
    constexpr std::size_t blockSize = 1 << 16;
    std::string block;
    for (const auto& entry : references.referenceTable) {
        if (!entry) continue;
        block += entry->label;
        block += ' ';
        block += entry->fileName ? std::string_view(*entry->fileName) : std::string_view("??");
        block += ' ';
        block += entry->sectionText;
        block += '\n';
        if (entry->sectionText == "??")
            reportInfo("Warning: reference " + entry->label + " not resolved.");
        if (block.size() >= blockSize) {
            write(block);
            block.clear();
        }
    }
    if (!block.empty()) write(block);
}

bool saveReferences(const std::string& path) {
    std::FILE* file = runOutputs.stage(path);
    if (!file) {
        reportError("Cannot write file " + path + ".");
        return false;
    }
    writeReferences(
        [file](std::string_view block) { std::fwrite(block.data(), 1, block.size(), file); });
    return closeStaged(file, path);
}

void loadReferences(const std::string& path) {
    std::string text;
    if (readTextFile(path, text)) loadReferenceLines(text);
}

void loadReferenceText(std::string_view bytes) { loadReferenceLines(foldedText(bytes)); }
