#include "reader/document.h"

#include <algorithm>

MacroTable macroTable;

const MacroDef* soloBlockDef() {
    static const MacroDef def{"solo block", 1, false};
    return &def;
}

void defineMacro(std::string_view name, std::int16_t argCount, bool ignored) {
    auto def = std::make_unique<MacroDef>(MacroDef{std::string(name), argCount, ignored});
    std::size_t position = macroTable.entries.size();
    macroTable.index.try_emplace(def->name, position);
    // An empty name is a prefix of every text; it goes into every bucket.
    if (name.empty())
        for (auto& bucket : macroTable.byFirstByte) bucket.push_back(position);
    else
        macroTable.byFirstByte[static_cast<unsigned char>(name[0])].push_back(position);
    macroTable.entries.push_back(std::move(def));
}

const MacroDef* findMacro(std::string_view name) {
    auto it = macroTable.index.find(name);
    return it == macroTable.index.end() ? nullptr : macroTable.entries[it->second].get();
}

const MacroDef* findMacroPrefix(std::string_view text) {
    // Only an empty name is a prefix of empty text, and the index holds the first one.
    if (text.empty()) return findMacro(text);
    for (std::size_t position : macroTable.byFirstByte[static_cast<unsigned char>(text[0])]) {
        const MacroDef* def = macroTable.entries[position].get();
        if (text.starts_with(def->name)) return def;
    }
    return nullptr;
}

void resetMacroTable() { macroTable = MacroTable{}; }

namespace {

// Freed slots are kept for the next chunks and the next run; a slot holds either a chunk or
// the link to the next free slot.
union ChunkSlot {
    ChunkSlot* nextFree;
    alignas(DocChunk) unsigned char storage[sizeof(DocChunk)];
};

struct ChunkPool {
    std::vector<std::unique_ptr<ChunkSlot[]>> blocks;
    ChunkSlot* freeList = nullptr;
    std::size_t nextBlockSize = 256;
};

// Never destroyed: chunks owned by other static objects are freed after every local
// static is gone.
ChunkPool& chunkPool() {
    static ChunkPool* pool = new ChunkPool;
    return *pool;
}

} // namespace

void* DocChunk::operator new(std::size_t size) {
    if (size != sizeof(DocChunk)) return ::operator new(size);
    ChunkPool& pool = chunkPool();
    if (!pool.freeList) {
        auto block = std::make_unique<ChunkSlot[]>(pool.nextBlockSize);
        for (std::size_t i = 0; i < pool.nextBlockSize; ++i) {
            block[i].nextFree = pool.freeList;
            pool.freeList = &block[i];
        }
        pool.blocks.push_back(std::move(block));
        pool.nextBlockSize = std::min<std::size_t>(pool.nextBlockSize * 2, 4096);
    }
    ChunkSlot* slot = pool.freeList;
    pool.freeList = slot->nextFree;
    return slot;
}

void DocChunk::operator delete(void* chunk, std::size_t size) noexcept {
    if (!chunk) return;
    if (size != sizeof(DocChunk)) {
        ::operator delete(chunk);
        return;
    }
    auto* slot = static_cast<ChunkSlot*>(chunk);
    ChunkPool& pool = chunkPool();
    slot->nextFree = pool.freeList;
    pool.freeList = slot;
}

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
