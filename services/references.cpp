#include "services/references.h"

#include <algorithm>
#include <cstdio>

#include "reader/messages.h"
#include "services/output_set.h"
#include "services/text_file.h"

ReferenceState references;

void resetReferences() { references = ReferenceState{}; }

namespace {

constexpr std::size_t noSlot = static_cast<std::size_t>(-1);
// Re-registering leaves empty slots behind; once they outnumber the live entries the table
// is packed, so neither saving nor memory grows with the number of re-registrations.
constexpr std::size_t minimumSlotsBeforeCompaction = 1024;
constexpr std::size_t minimumIndexPlaces = 16;

std::size_t labelHash(std::string_view label) { return TextHash{}(label); }

// Where label sits in the index, or the free place where it would go. The index must
// have a free place.
std::size_t findPlace(std::string_view label, std::size_t hash) {
    const auto& index = references.index;
    const std::size_t mask = index.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto& place = index[i];
        if (place.first == noSlot) return i;
        if (place.hash == hash && references.referenceTable[place.first]->label == label)
            return i;
    }
}

// Makes room for one more label.
void reserveLabel() {
    auto& index = references.index;
    if (2 * (references.labels + 1) <= index.size()) return;
    std::vector<ReferenceState::LabelSlots> old = std::move(index);
    const ReferenceState::LabelSlots freePlace{0, noSlot, noSlot};
    index.assign(std::max(minimumIndexPlaces, 2 * old.size()), freePlace);
    const std::size_t mask = index.size() - 1;
    for (const auto& place : old) {
        if (place.first == noSlot) continue;
        std::size_t i = place.hash & mask;
        while (index[i].first != noSlot) i = (i + 1) & mask;
        index[i] = place;
    }
}

// Frees place i; the labels after it in its run of used places move back, so that every
// probe still meets its label before the first free place.
void erasePlace(std::size_t i) {
    auto& index = references.index;
    const std::size_t mask = index.size() - 1;
    for (std::size_t j = (i + 1) & mask; index[j].first != noSlot; j = (j + 1) & mask) {
        // A label may fill the hole only when its own place does not lie after the hole
        // and up to where it sits, cyclically.
        std::size_t home = index[j].hash & mask;
        bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between) continue;
        index[i] = index[j];
        i = j;
    }
    index[i].first = noSlot;
    --references.labels;
}

// An empty entry at the table's end, filled in place by the caller, who then files it
// with indexNewEntry.
RefEntry& newEntry() {
    references.nextSameLabel.push_back(noSlot);
    ++references.liveEntries;
    return references.referenceTable.emplace_back(std::in_place).value();
}

// Files the entry at the table's end under its label, after any earlier ones.
void indexNewEntry() {
    const std::size_t slot = references.referenceTable.size() - 1;
    const std::string& label = references.referenceTable[slot]->label;
    reserveLabel();
    const std::size_t hash = labelHash(label);
    auto& place = references.index[findPlace(label, hash)];
    if (place.first == noSlot) {
        place = {hash, slot, slot};
        ++references.labels;
    } else {
        references.nextSameLabel[place.last] = slot;
        place.last = slot;
    }
}

void compactTable() {
    auto& table = references.referenceTable;
    std::vector<std::size_t> newSlot(table.size(), noSlot);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) continue;
        newSlot[i] = kept;
        if (kept != i) table[kept] = std::move(table[i]);
        references.nextSameLabel[kept] = references.nextSameLabel[i];
        ++kept;
    }
    table.resize(kept);
    references.nextSameLabel.resize(kept);
    for (auto& next : references.nextSameLabel)
        if (next != noSlot) next = newSlot[next];
    for (auto& place : references.index) {
        if (place.first == noSlot) continue;
        place.first = newSlot[place.first];
        place.last = newSlot[place.last];
    }
}

void removeFirstEntry(std::string_view label) {
    if (references.labels == 0) return;
    std::size_t at = findPlace(label, labelHash(label));
    auto& place = references.index[at];
    if (place.first == noSlot) return;
    std::size_t slot = place.first;
    std::size_t next = references.nextSameLabel[slot];
    if (next == noSlot)
        erasePlace(at);
    else
        place.first = next;
    references.referenceTable[slot].reset();
    --references.liveEntries;
    std::size_t slots = references.referenceTable.size();
    if (slots >= minimumSlotsBeforeCompaction && slots > 2 * references.liveEntries)
        compactTable();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The file's fields end at a blank (label, file name) or at the line end (section text),
// so a label such as "sec: intro", an output named "My Manual.html" or a citation label
// that spans lines would come back as other entries, and would come back again after
// every run. Those characters, and the escape itself, are written as "%" and two
// hexadecimal digits; reading turns back exactly these codes, so that a file of an
// earlier version, which holds none of them, reads as before.
constexpr std::string_view hexDigits = "0123456789ABCDEF";

bool escapedInField(char c, bool toLineEnd) {
    return c == '%' || c == '\n' || c == '\r' || (!toLineEnd && isBlank(c));
}

void appendEscaped(std::string& out, std::string_view field, bool toLineEnd) {
    for (char c : field) {
        if (!escapedInField(c, toLineEnd)) {
            out += c;
            continue;
        }
        out += '%';
        out += hexDigits[static_cast<unsigned char>(c) >> 4];
        out += hexDigits[static_cast<unsigned char>(c) & 0xF];
    }
}

int hexValue(char c) {
    std::size_t at = hexDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string unescaped(std::string_view field, bool toLineEnd) {
    std::size_t at = field.find('%');
    if (at == std::string_view::npos) return std::string(field);
    std::string out;
    out.reserve(field.size());
    std::size_t done = 0;
    for (; at != std::string_view::npos; at = field.find('%', at + 1)) {
        if (at + 2 >= field.size()) break;
        int high = hexValue(field[at + 1]);
        int low = hexValue(field[at + 2]);
        if (high < 0 || low < 0) continue;
        char c = static_cast<char>(high * 16 + low);
        if (!escapedInField(c, toLineEnd)) continue;
        out.append(field.substr(done, at - done));
        out += c;
        done = at + 3;
        at += 2;
    }
    out.append(field.substr(done));
    return out;
}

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
    RefEntry& entry = newEntry();
    entry.label = unescaped(label, false);
    entry.fileName.emplace(unescaped(fileName, false));
    entry.sectionText = unescaped(line.substr(pos + 1), true);
    indexNewEntry();
}

// Makes room for count more entries at once: the slots are large, and growing the table
// an entry at a time would move them again at every doubling.
void reserveEntries(std::size_t count) {
    auto& table = references.referenceTable;
    std::size_t needed = table.size() + count;
    if (needed <= table.capacity()) return;
    needed = std::max(needed, 2 * table.capacity());
    table.reserve(needed);
    references.nextSameLabel.reserve(needed);
}

void loadReferenceLines(std::string_view rest) {
    // A line that loads holds at least a label, a blank, a file name and the separator.
    constexpr std::size_t shortestLine = 4;
    std::size_t candidates = 0;
    std::size_t start = 0;
    for (std::size_t end = rest.find('\n');; end = rest.find('\n', start)) {
        std::size_t lineEnd = end == std::string_view::npos ? rest.size() : end;
        if (lineEnd - start >= shortestLine) ++candidates;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    reserveEntries(candidates);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        loadReferenceLine(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

} // namespace

const std::string& makeTopicName(ChunkRange<const DocChunk> following) {
    for (const DocChunk* chunk : following) {
        if (chunk->kind != ChunkKind::Text) return makeTopicName(chunk);
        if (chunk->value().find_first_not_of(" \t\r\n") != std::string_view::npos) break;
    }
    return makeTopicName(following.empty() ? nullptr : following.front());
}

const std::string& makeTopicName(const DocChunk* following) {
    std::string& name = references.topicNameBuffer;
    if (following && following->kind == ChunkKind::Macro && following->name() == "label" &&
        !following->children().empty()) {
        const DocChunk* arg = following->children().front();
        if (arg->kind == ChunkKind::Arg && !arg->children().empty() &&
            arg->children().front()->kind == ChunkKind::Text) {
            const std::string_view label = arg->children().front()->value();
            if (references.labelTopics.emplace(label).second) {
                name = label;
                return name;
            }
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
    RefEntry& added = newEntry();
    added.label = std::move(label);
    added.fileName = std::move(fileName);
    added.sectionText = std::move(sectionText);
    indexNewEntry();
    return &added;
}

RefEntry* lookupReference(std::string_view label) {
    if (references.labels == 0) return nullptr;
    const auto& place = references.index[findPlace(label, labelHash(label))];
    if (place.first == noSlot) return nullptr;
    return &*references.referenceTable[place.first];
}

void writeReferences(const std::function<void(std::string_view)>& write) {
    constexpr std::size_t blockSize = 1 << 16;
    constexpr std::string_view unknownFile = "??";
    // Two blanks and the line end.
    constexpr std::size_t separators = 3;
    // Sized once, where growing it would copy it at every doubling.
    std::size_t bytes = 0;
    for (const auto& entry : references.referenceTable)
        if (entry)
            bytes += entry->label.size() +
                     (entry->fileName ? entry->fileName->size() : unknownFile.size()) +
                     entry->sectionText.size() + separators;
    std::string block;
    block.reserve(std::min(bytes, blockSize));
    std::string warning;
    for (const auto& entry : references.referenceTable) {
        if (!entry) continue;
        appendEscaped(block, entry->label, false);
        block += ' ';
        appendEscaped(block, entry->fileName ? std::string_view(*entry->fileName) : unknownFile,
                      false);
        block += ' ';
        appendEscaped(block, entry->sectionText, true);
        block += '\n';
        if (entry->sectionText == "??") {
            warning.assign("Warning: reference ");
            warning += entry->label;
            warning += " not resolved.";
            reportInfo(warning);
        }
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
