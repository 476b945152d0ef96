#include "reader/document.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_LEAK_CHECKED 1
#endif
#endif
#if defined(QUILLON_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

MacroTable macroTable;

const MacroDef* soloBlockDef() {
    static const MacroDef def{"solo block", 1, false};
    return &def;
}

namespace {

constexpr std::size_t packedBytes = sizeof(std::uint64_t);

std::uint64_t packedHead(std::string_view text) {
    std::uint64_t head = 0;
    std::memcpy(&head, text.data(), std::min(text.size(), packedBytes));
    return head;
}

std::size_t firstByteSlot(std::string_view name) {
    return name.empty() ? 256 : static_cast<unsigned char>(name[0]);
}

MacroTable::PrefixKey prefixKey(const MacroDef& def) {
    MacroTable::PrefixKey key;
    key.head = packedHead(def.name);
    std::uint64_t mask = 0;
    std::memset(&mask, 0xff, std::min(def.name.size(), packedBytes));
    key.mask = mask;
    key.def = &def;
    return key;
}

} // namespace

void defineMacro(std::string_view name, std::int16_t argCount, bool ignored) {
    auto def = std::make_unique<MacroDef>(MacroDef{std::string(name), argCount, ignored});
    std::size_t position = macroTable.entries.size();
    if (macroTable.index.insert(def->name, position) && ignored) {
        macroTable.ignoredNames.insert(def->name, true);
        macroTable.ignoredFirstByte[firstByteSlot(name)] = true;
    }
    const MacroTable::PrefixKey key = prefixKey(*def);
    // An empty name is a prefix of every text; it goes into every bucket.
    if (name.empty())
        for (auto& bucket : macroTable.byFirstByte) bucket.push_back(key);
    else
        macroTable.byFirstByte[static_cast<unsigned char>(name[0])].push_back(key);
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
    // Only an empty name is a prefix of empty text, and the index holds the first one.
    if (text.empty()) return findMacro(text);
    const std::uint64_t head = packedHead(text);
    for (const MacroTable::PrefixKey& key : macroTable.byFirstByte[static_cast<unsigned char>(text[0])]) {
        if ((head & key.mask) != key.head) continue;
        const std::string& name = key.def->name;
        if (name.size() > text.size()) continue;
        if (name.size() <= packedBytes ||
            std::memcmp(text.data() + packedBytes, name.data() + packedBytes, name.size() - packedBytes) == 0)
            return key.def;
    }
    return nullptr;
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
        // Each bucket lists its entries in definition order, so the newest key is last.
        auto dropKey = [&def](std::vector<MacroTable::PrefixKey>& bucket) {
            if (!bucket.empty() && bucket.back().def == &def) bucket.pop_back();
        };
        if (def.name.empty())
            for (auto& bucket : macroTable.byFirstByte) dropKey(bucket);
        else
            dropKey(macroTable.byFirstByte[static_cast<unsigned char>(def.name[0])]);
        macroTable.entries.pop_back();
    }
    if (!ignoredNameGone) return;
    macroTable.ignoredFirstByte.fill(false);
    for (std::size_t i = 0; i < macroTable.entries.size(); ++i) {
        const MacroDef& def = *macroTable.entries[i];
        const std::size_t* first = macroTable.index.find(def.name);
        if (def.ignored && first && *first == i) macroTable.ignoredFirstByte[firstByteSlot(def.name)] = true;
    }
}

namespace {

// Freed slots are kept for the next chunks and the next run; a slot holds either a chunk or
// the link to the next free slot.
union ChunkSlot {
    ChunkSlot* nextFree;
    alignas(DocChunk) unsigned char storage[sizeof(DocChunk)];
};

// New slots are handed out in order from the newest block. Large documents take most of
// their memory in chunks, and faulting it in page by page costs a good part of the
// parsing time. Small blocks are mapped with their pages filled in at once; once a
// document is large, blocks of 4 MB aligned to 2 MB are asked to be backed by huge
// pages, which fault in 512 pages at a time.
struct BlockUnmap {
    std::size_t bytes;
    void operator()(ChunkSlot* block) const { munmap(block, bytes); }
};

struct ChunkPool {
    std::vector<std::unique_ptr<ChunkSlot, BlockUnmap>> blocks;
    ChunkSlot* freeList = nullptr;
    ChunkSlot* unused = nullptr;
    ChunkSlot* unusedEnd = nullptr;
    std::size_t nextBlockBytes = std::size_t{1} << 15;
    std::size_t live = 0;
};

constexpr std::size_t hugePageBytes = std::size_t{1} << 21;
constexpr std::size_t maxBlockBytes = 2 * hugePageBytes;

// Never destroyed: chunks owned by other static objects are freed after every local
// static is gone.
ChunkPool& chunkPool() {
    static ChunkPool* pool = new ChunkPool;
    return *pool;
}

void* mapBlock(std::size_t bytes) {
    if (bytes < maxBlockBytes) {
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    // Map one huge page more than needed and give back the unaligned ends.
    const std::size_t mapped = bytes + hugePageBytes;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
    if (aligned > start) munmap(memory, aligned - start);
    const std::uintptr_t tail = aligned + bytes;
    if (start + mapped > tail) munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
    (void)madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void addBlock(ChunkPool& pool) {
    const std::size_t bytes = pool.nextBlockBytes;
    void* memory = mapBlock(bytes);
    if (!memory) throw std::bad_alloc();
#if defined(QUILLON_LEAK_CHECKED)
    // The leak checker looks for pointers only in the heap, stacks and globals, but chunks
    // in these blocks hold heap strings and child lists, and the last finished tree is
    // left to the end of the process.
    __lsan_register_root_region(memory, bytes);
#endif
    pool.blocks.emplace_back(static_cast<ChunkSlot*>(memory), BlockUnmap{bytes});
    pool.unused = pool.blocks.back().get();
    pool.unusedEnd = pool.unused + bytes / sizeof(ChunkSlot);
    pool.nextBlockBytes = std::min(2 * bytes, maxBlockBytes);
}

} // namespace

void* DocChunk::operator new(std::size_t size) {
    if (size != sizeof(DocChunk)) return ::operator new(size);
    ChunkPool& pool = chunkPool();
    ++pool.live;
    if (ChunkSlot* slot = pool.freeList) {
        pool.freeList = slot->nextFree;
        return slot;
    }
    if (pool.unused == pool.unusedEnd) addBlock(pool);
    return pool.unused++;
}

void DocChunk::operator delete(void* chunk, std::size_t size) noexcept {
    if (!chunk) return;
    if (size != sizeof(DocChunk)) {
        ::operator delete(chunk);
        return;
    }
    auto* slot = static_cast<ChunkSlot*>(chunk);
    ChunkPool& pool = chunkPool();
    --pool.live;
    slot->nextFree = pool.freeList;
    pool.freeList = slot;
}

std::size_t liveChunkCount() { return chunkPool().live; }

DocChunk::~DocChunk() {
    // Free deep trees with a loop: recursion here would follow the nesting of the input.
    std::vector<std::unique_ptr<DocChunk>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<DocChunk> c = std::move(pending.back());
        pending.pop_back();
        for (auto& grandChild : c->children) pending.push_back(std::move(grandChild));
        c->children.clear();
    }
}

DocChunk* DocChunk::append(std::unique_ptr<DocChunk> child) {
    // The heap hands out no block smaller than three pointers' worth, so an argument's
    // first child takes room for two more without growing again.
    if (children.capacity() == 0) children.reserve(3);
    children.push_back(std::move(child));
    return children.back().get();
}

std::unique_ptr<DocChunk> copyChunk(const DocChunk& chunk) {
    auto copy = std::make_unique<DocChunk>(chunk.kind);
    copy->name = chunk.name;
    copy->value = chunk.value;
    copy->argCount = chunk.argCount;
    copy->argNo = chunk.argNo;
    copy->optional = chunk.optional;
    copy->children.reserve(chunk.children.size());
    for (const auto& child : chunk.children) copy->children.push_back(copyChunk(*child));
    return copy;
}

std::vector<std::string> checkChunkTree(const DocChunk& root) {
    std::vector<std::string> problems;
    std::vector<const DocChunk*> pending{&root};
    while (!pending.empty()) {
        const DocChunk* c = pending.back();
        pending.pop_back();
        switch (c->kind) {
        case ChunkKind::Macro: {
            if (static_cast<std::size_t>(c->argCount) != c->children.size())
                problems.push_back("macro " + c->name + ": argCount " + std::to_string(c->argCount) +
                                   " but " + std::to_string(c->children.size()) + " children");
            std::int16_t n = 0;
            for (const auto& child : c->children) {
                ++n;
                if (child->kind != ChunkKind::Arg)
                    problems.push_back("macro " + c->name + ": child that is not an argument");
                else if (child->argNo != n || child->argCount != c->argCount)
                    problems.push_back("macro " + c->name + ": argument " + std::to_string(n) +
                                       " numbered " + std::to_string(child->argNo) + "/" +
                                       std::to_string(child->argCount));
            }
            break;
        }
        case ChunkKind::Arg:
            break;
        case ChunkKind::Text:
            if (!c->children.empty()) problems.push_back("text chunk with children");
            break;
        }
        for (const auto& child : c->children) pending.push_back(child.get());
    }
    return problems;
}
