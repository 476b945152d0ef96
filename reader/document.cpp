#include "reader/document.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

MacroTable macroTable;

const MacroDef* soloBlockDef() {
    static const MacroDef def{"solo block", 1, false};
    return &def;
}

namespace {

// A list for the work of one call, kept from call to call so that the calls for every
// macro a document defines, or for every expansion it reads, allocate only while the
// longest list so far grows. No caller may hold it while another call takes it.
template <typename T>
std::vector<T>& reusedList() {
    static std::vector<T> list;
    list.clear();
    return list;
}

std::size_t firstByteSlot(std::string_view name) {
    return name.empty() ? 256 : static_cast<unsigned char>(name[0]);
}

std::uint64_t edgeKey(std::int32_t node, char byte) {
    return (static_cast<std::uint64_t>(node) << 8) | static_cast<unsigned char>(byte);
}

std::size_t edgeSlot(std::uint64_t key, int bits) {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - bits));
}

std::int32_t trieChild(const MacroTable& table, std::int32_t node, char byte) {
    const std::size_t slots = table.trieEdges.size();
    if (slots == 0) return -1;
    // The probes read the slots through a pointer taken once: a lookup probes for every
    // byte of the name, and sanitizer builds call the vector's accessors out of line.
    const MacroTable::TrieEdge* edges = table.trieEdges.data();
    const std::uint64_t key = edgeKey(node, byte);
    const std::size_t mask = slots - 1;
    for (std::size_t i = edgeSlot(key, table.trieEdgeBits);; i = (i + 1) & mask) {
        const MacroTable::TrieEdge& edge = edges[i];
        if (edge.child < 0) return -1;
        if (edge.key == key) return edge.child;
    }
}

void placeEdge(MacroTable& table, MacroTable::TrieEdge edge) {
    const std::size_t mask = table.trieEdges.size() - 1;
    std::size_t i = edgeSlot(edge.key, table.trieEdgeBits);
    while (table.trieEdges[i].child >= 0) i = (i + 1) & mask;
    table.trieEdges[i] = edge;
}

// The edge table stays at most half full.
void addTrieEdge(MacroTable& table, std::int32_t node, char byte, std::int32_t child) {
    const std::size_t edges = table.entryAtNode.size() - 1;
    if (2 * (edges + 1) > table.trieEdges.size()) {
        std::vector<MacroTable::TrieEdge> old = std::move(table.trieEdges);
        table.trieEdgeBits = old.empty() ? 10 : table.trieEdgeBits + 1;
        table.trieEdges.assign(std::size_t{1} << table.trieEdgeBits, {});
        for (const MacroTable::TrieEdge& edge : old)
            if (edge.child >= 0) placeEdge(table, edge);
    }
    placeEdge(table, {edgeKey(node, byte), child});
}

// Takes out the edge of the given key; the edges after it in its run of used slots move
// back, so that every lookup still finds its edge before the first free slot.
void eraseTrieEdge(MacroTable& table, std::uint64_t key) {
    const std::size_t mask = table.trieEdges.size() - 1;
    std::size_t i = edgeSlot(key, table.trieEdgeBits);
    while (table.trieEdges[i].key != key || table.trieEdges[i].child < 0) {
        if (table.trieEdges[i].child < 0) return;
        i = (i + 1) & mask;
    }
    for (std::size_t j = (i + 1) & mask; table.trieEdges[j].child >= 0; j = (j + 1) & mask) {
        const std::size_t home = edgeSlot(table.trieEdges[j].key, table.trieEdgeBits);
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between) continue;
        table.trieEdges[i] = table.trieEdges[j];
        i = j;
    }
    table.trieEdges[i] = {};
}

// Undoes addToTrie for the newest entry. The nodes that entry added are the last ones, in
// the order of its name, so they come off the end, deepest first.
void removeFromTrie(MacroTable& table, std::string_view name, std::int32_t entry) {
    std::vector<std::int32_t>& path = reusedList<std::int32_t>();
    path.assign(1, 0);
    for (char byte : name) {
        std::int32_t child = trieChild(table, path.back(), byte);
        if (child < 0) return;
        path.push_back(child);
    }
    std::int32_t& ending = table.entryAtNode[static_cast<std::size_t>(path.back())];
    if (ending == entry) ending = -1;
    for (std::size_t depth = name.size(); depth > 0; --depth) {
        const std::int32_t node = path[depth];
        if (static_cast<std::size_t>(node) + 1 != table.entryAtNode.size()) break;
        eraseTrieEdge(table, edgeKey(path[depth - 1], name[depth - 1]));
        table.entryAtNode.pop_back();
    }
}

void addToTrie(MacroTable& table, std::string_view name, std::int32_t entry) {
    std::int32_t node = 0;
    for (char byte : name) {
        std::int32_t child = trieChild(table, node, byte);
        if (child < 0) {
            child = static_cast<std::int32_t>(table.entryAtNode.size());
            addTrieEdge(table, node, byte, child);
            table.entryAtNode.push_back(-1);
        }
        node = child;
    }
    if (table.entryAtNode[static_cast<std::size_t>(node)] < 0)
        table.entryAtNode[static_cast<std::size_t>(node)] = entry;
}

} // namespace

void defineMacro(std::string_view name, std::int16_t argCount, bool ignored, bool wholeWord) {
    auto def = std::make_unique<MacroDef>(MacroDef{std::string(name), argCount, ignored, wholeWord});
    std::size_t position = macroTable.entries.size();
    if (macroTable.index.insert(def->name, position) && ignored) {
        macroTable.ignoredNames.insert(def->name, true);
        macroTable.ignoredFirstByte[firstByteSlot(name)] = true;
    }
    addToTrie(macroTable, name, static_cast<std::int32_t>(position));
    macroTable.entries.push_back(std::move(def));
}

const MacroDef* findMacro(std::string_view name) {
    const std::size_t* position = macroTable.index.find(name);
    return position ? macroTable.entries[*position].get() : nullptr;
}

bool macroIgnored(std::string_view name) {
    return macroTable.ignoredFirstByte[firstByteSlot(name)] && macroTable.ignoredNames.find(name) != nullptr;
}

const MacroDef* findMacroPrefix(std::string_view text) {
    const std::int32_t* entryAtNode = macroTable.entryAtNode.data();
    std::int32_t found = entryAtNode[0];
    std::int32_t node = 0;
    for (char byte : text) {
        node = trieChild(macroTable, node, byte);
        if (node < 0) break;
        if (std::int32_t entry = entryAtNode[node]; entry >= 0) found = entry;
    }
    return found < 0 ? nullptr : macroTable.entries[static_cast<std::size_t>(found)].get();
}

void resetMacroTable() { macroTable = MacroTable{}; }

void truncateMacroTable(std::size_t count) {
    bool ignoredNameGone = false;
    while (macroTable.entries.size() > count) {
        const std::size_t position = macroTable.entries.size() - 1;
        const MacroDef& def = *macroTable.entries.back();
        const std::size_t* first = macroTable.index.find(def.name);
        if (first && *first == position) {
            macroTable.index.erase(def.name);
            if (def.ignored) {
                macroTable.ignoredNames.erase(def.name);
                ignoredNameGone = true;
            }
        }
        removeFromTrie(macroTable, def.name, static_cast<std::int32_t>(position));
        macroTable.entries.pop_back();
    }
    if (!ignoredNameGone) return;
    macroTable.ignoredFirstByte = {};
    for (std::size_t i = 0; i < macroTable.entries.size(); ++i) {
        const MacroDef& def = *macroTable.entries[i];
        const std::size_t* first = macroTable.index.find(def.name);
        if (def.ignored && first && *first == i) macroTable.ignoredFirstByte[firstByteSlot(def.name)] = true;
    }
}

namespace {

// Chunks and text go into blocks handed out in order, so a document takes a few large
// mappings instead of one heap allocation per chunk, and lets them all go at once. Large
// documents take most of their memory here, and faulting it in page by page costs a good
// part of the parsing time: small blocks are mapped with their pages filled in at once;
// once a document is large, blocks of 4 MB aligned to 2 MB are asked to be backed by
// huge pages, which fault in 512 pages at a time.
constexpr std::size_t pageBytes = 4096;
constexpr std::size_t hugePageBytes = std::size_t{1} << 21;
constexpr std::size_t firstBlockBytes = std::size_t{1} << 15;
constexpr std::size_t maxBlockBytes = 2 * hugePageBytes;
// A request larger than this gets a block of its own, so that a block is never left
// mostly empty for the next one.
constexpr std::size_t ownBlockBytes = maxBlockBytes / 16;

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

struct Block {
    char* memory;
    std::size_t bytes;
};

Block mapBlock(std::size_t wanted) {
    if (wanted < hugePageBytes) {
        const std::size_t bytes = roundUp(wanted, pageBytes);
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return {static_cast<char*>(memory), bytes};
    }
    // Map one huge page more than needed and give back the unaligned ends.
    const std::size_t bytes = roundUp(wanted, hugePageBytes);
    const std::size_t mapped = bytes + hugePageBytes;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
    if (aligned > start) munmap(memory, aligned - start);
    const std::uintptr_t tail = aligned + bytes;
    if (start + mapped > tail) munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
    (void)madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return {reinterpret_cast<char*>(aligned), bytes};
}

class Arena {
public:
    void* take(std::size_t bytes, std::size_t align) {
        auto at = reinterpret_cast<std::uintptr_t>(next_);
        at = (at + align - 1) & ~(align - 1);
        if (next_ && bytes <= static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(end_) - at)) {
            next_ = reinterpret_cast<char*>(at + bytes);
            return reinterpret_cast<void*>(at);
        }
        if (bytes > ownBlockBytes) {
            blocks_.push_back(mapBlock(bytes));
            return blocks_.back().memory;
        }
        while (nextBlockBytes_ < bytes) nextBlockBytes_ *= 2;
        blocks_.push_back(mapBlock(nextBlockBytes_));
        nextBlockBytes_ = std::min(2 * nextBlockBytes_, maxBlockBytes);
        next_ = blocks_.back().memory + bytes;
        end_ = blocks_.back().memory + blocks_.back().bytes;
        return blocks_.back().memory;
    }

    // Keeps the first block, whose pages are in already, for the next document.
    void release() {
        for (std::size_t i = 1; i < blocks_.size(); ++i) munmap(blocks_[i].memory, blocks_[i].bytes);
        if (blocks_.size() > 1) blocks_.resize(1);
        next_ = blocks_.empty() ? nullptr : blocks_[0].memory;
        end_ = blocks_.empty() ? nullptr : blocks_[0].memory + blocks_[0].bytes;
        nextBlockBytes_ = 2 * firstBlockBytes;
    }

private:
    std::vector<Block> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t nextBlockBytes_ = firstBlockBytes;
};

struct DocumentStore {
    Arena chunks;
    Arena text; // chunk text and the bytes of interned names
    NameTable<std::uint32_t> nameIndex;
    std::size_t live = 0;
    std::uint64_t document = 1; // counts the releases, so that no two documents share a number
};

// Never destroyed: trees held by static objects may still be looked at during exit.
DocumentStore& store() {
    static auto* documentStore = new DocumentStore;
    return *documentStore;
}

} // namespace

namespace chunk_names {
std::vector<std::string_view> table{std::string_view{}};
} // namespace chunk_names

void DocChunk::setName(std::string_view name) {
    DocumentStore& s = store();
    if (const std::uint32_t* id = s.nameIndex.find(name)) {
        sizeHighOrName_ = *id;
        return;
    }
    if (chunk_names::table.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many chunk names");
    auto* bytes = static_cast<char*>(s.text.take(name.size(), 1));
    if (!name.empty()) std::memcpy(bytes, name.data(), name.size());
    const std::string_view kept(bytes, name.size());
    const auto id = static_cast<std::uint32_t>(chunk_names::table.size());
    chunk_names::table.push_back(kept);
    (void)s.nameIndex.insert(kept, id);
    sizeHighOrName_ = id;
}

void DocChunk::setName(const MacroDef& def) {
    const std::uint64_t document = store().document;
    if (def.chunkNameDocument == document) {
        sizeHighOrName_ = def.chunkName;
        return;
    }
    setName(def.name);
    def.chunkName = sizeHighOrName_;
    def.chunkNameDocument = document;
}

void DocChunk::setValue(std::string_view text) {
    char* bytes = nullptr;
    if (!text.empty()) {
        bytes = static_cast<char*>(store().text.take(text.size(), 1));
        std::memcpy(bytes, text.data(), text.size());
    }
    at_ = bytes;
    size_ = static_cast<std::uint32_t>(text.size());
    sizeHighOrName_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(text.size()) >> 32);
}

void DocChunk::setChildren(std::span<const DocChunk> children) {
    if (children.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many chunk children");
    DocChunk* placed = nullptr;
    if (!children.empty()) {
        DocumentStore& s = store();
        placed = static_cast<DocChunk*>(s.chunks.take(children.size_bytes(), alignof(DocChunk)));
        std::memcpy(static_cast<void*>(placed), children.data(), children.size_bytes());
        s.live += children.size();
    }
    at_ = placed;
    size_ = static_cast<std::uint32_t>(children.size());
}

std::size_t liveChunkCount() { return store().live; }

void dropChunksBelow(const DocChunk& chunk) {
    std::size_t below = 0;
    std::vector<const DocChunk*>& pending = reusedList<const DocChunk*>();
    pending.push_back(&chunk);
    while (!pending.empty()) {
        const DocChunk* c = pending.back();
        pending.pop_back();
        const auto children = c->children();
        below += children.size();
        for (const DocChunk* child : children)
            if (!child->children().empty()) pending.push_back(child);
    }
    DocumentStore& s = store();
    s.live -= std::min(below, s.live);
}

void releaseDocumentStore() {
    DocumentStore& s = store();
    s.chunks.release();
    s.text.release();
    s.nameIndex.clear();
    chunk_names::table.resize(1);
    s.live = 0;
    ++s.document;
}

void ChunkStack::grow() {
    const std::size_t bytes = capacity_ * sizeof(DocChunk);
    const std::size_t wanted = bytes == 0 ? firstBlockBytes : 2 * bytes;
    void* memory = bytes == 0 ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                              : mremap(data_, bytes, wanted, MREMAP_MAYMOVE);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<DocChunk*>(memory);
    capacity_ = wanted / sizeof(DocChunk);
}

void ChunkStack::trim() {
    size_ = 0;
    if (capacity_ * sizeof(DocChunk) > firstBlockBytes) release();
}

void ChunkStack::release() {
    if (data_) munmap(data_, capacity_ * sizeof(DocChunk));
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

DocChunk copyChunk(const DocChunk& chunk) {
    DocChunk copy = chunk;
    // A loop with its own list: the tree can be as deep as the input nests.
    std::vector<DocChunk*>& pending = reusedList<DocChunk*>();
    pending.push_back(&copy);
    while (!pending.empty()) {
        DocChunk* c = pending.back();
        pending.pop_back();
        const auto original = std::as_const(*c).children();
        if (original.empty()) continue;
        c->setChildren({original.front(), original.size()});
        for (DocChunk* child : c->children())
            if (!child->children().empty()) pending.push_back(child);
    }
    return copy;
}

std::vector<std::string> checkChunkTree(const DocChunk& root) {
    std::vector<std::string> problems;
    std::vector<const DocChunk*> pending{&root};
    while (!pending.empty()) {
        const DocChunk* c = pending.back();
        pending.pop_back();
        const auto children = c->children();
        if (c->kind == ChunkKind::Macro) {
            const std::string name(c->name());
            if (static_cast<std::size_t>(c->argCount) != children.size())
                problems.push_back("macro " + name + ": argCount " + std::to_string(c->argCount) +
                                   " but " + std::to_string(children.size()) + " children");
            std::int16_t n = 0;
            for (const DocChunk* child : children) {
                ++n;
                if (child->kind != ChunkKind::Arg)
                    problems.push_back("macro " + name + ": child that is not an argument");
                else if (child->argNo != n || child->argCount != c->argCount)
                    problems.push_back("macro " + name + ": argument " + std::to_string(n) +
                                       " numbered " + std::to_string(child->argNo) + "/" +
                                       std::to_string(child->argCount));
            }
        }
        for (const DocChunk* child : children) pending.push_back(child);
    }
    return problems;
}
