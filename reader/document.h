// The document tree and the table of known macros.
#pragma once

#include <array>
#include <cstdint>
#include <compare>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reader/name_table.h"

struct MacroDef {
    std::string name;          // without the backslash
    std::int16_t argCount = 0; // mandatory arguments read after the name
    bool ignored = false;      // the walk and chunk text leave such macros out
    // Named as TeX names a control word: the name does not match text where a letter
    // follows it ("\VI" is not the start of "\VIstar").
    bool wholeWord = false;
    // The name as the current document interned it, kept by DocChunk::setName: a document
    // names a chunk after its macro for every call. Valid while chunkNameDocument is the
    // document's number.
    mutable std::uint32_t chunkName = 0;
    mutable std::uint64_t chunkNameDocument = 0;
    // Whether the parser reads the macro as a style declaration: -1 until it first asks.
    // The answer holds while the entry lives, as it depends on the name and on the first
    // entry of that name, which the table keeps as long as any later one.
    mutable std::int8_t declaresStyle = -1;
};

// Hash for tables keyed by text that are looked up with string_views.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

// Macros in definition order, with a hash index beside them. The index keeps the
// first entry under each name, so a later definition never hides an earlier one.
struct MacroTable {
    std::vector<std::unique_ptr<MacroDef>> entries;
    NameTable<std::size_t> index; // names held by the entries, which never move
    // Every name spelled out in a trie, so that a prefix lookup reads the text once and
    // keeps the longest name it passes, whatever the number of entries. Node 0 stands for
    // the empty name; the edges sit in one hash table keyed by parent node and byte.
    struct TrieEdge {
        std::uint64_t key = 0;   // parent node * 256 + byte
        std::int32_t child = -1; // -1: free slot
    };
    std::vector<std::int32_t> entryAtNode = std::vector<std::int32_t>(1, -1); // first entry ending there
    std::vector<TrieEdge> trieEdges;
    int trieEdgeBits = 0; // trieEdges holds 2^bits slots
    // Names whose first entry is ignored, few or none, and their first bytes, which turn
    // most other names away before any hashing.
    NameTable<bool> ignoredNames;
    std::array<bool, 257> ignoredFirstByte{}; // the last slot stands for the empty name
};

extern MacroTable macroTable;

// "solo block": the definition behind brace groups that do not start with a macro.
// It is kept outside the table so exact lookups never find it.
const MacroDef* soloBlockDef();

void defineMacro(std::string_view name, std::int16_t argCount, bool ignored, bool wholeWord = false);
const MacroDef* findMacro(std::string_view name);
// Whether the walk and chunk text leave the macro of this name out.
bool macroIgnored(std::string_view name);
// The entry with the longest name that is a prefix of text, the earliest-defined one
// among equal names, or none.
const MacroDef* findMacroPrefix(std::string_view text);
// Empties the table; start-up and tests fill it again.
void resetMacroTable();
// Takes the table back to its first count entries: what a run defined goes, and the
// vocabulary of start-up is left as it was built, without building it again.
void truncateMacroTable(std::size_t count);

enum class ChunkKind : std::int16_t { Macro = 1, Arg = 2, Text = 3 };

// Chunks that lie side by side in the document, seen as a list of chunk pointers.
template <typename Chunk>
class ChunkRange {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Chunk*;
        using difference_type = std::ptrdiff_t;
        using pointer = Chunk* const*;
        using reference = Chunk*;
        iterator() = default;
        explicit iterator(Chunk* at) : at_(at) {}
        Chunk* operator*() const { return at_; }
        Chunk* operator[](difference_type n) const { return at_ + n; }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { return iterator(at_++); }
        iterator& operator--() { --at_; return *this; }
        iterator operator--(int) { return iterator(at_--); }
        iterator& operator+=(difference_type n) { at_ += n; return *this; }
        iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend iterator operator+(iterator i, difference_type n) { return iterator(i.at_ + n); }
        friend iterator operator+(difference_type n, iterator i) { return iterator(i.at_ + n); }
        friend iterator operator-(iterator i, difference_type n) { return iterator(i.at_ - n); }
        friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
        friend auto operator<=>(iterator a, iterator b) = default;

    private:
        Chunk* at_ = nullptr;
    };

    ChunkRange() = default;
    ChunkRange(Chunk* first, std::size_t count) : first_(first), count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Chunk* operator[](std::size_t i) const { return first_ + i; }
    Chunk* at(std::size_t i) const {
        if (i >= count_) throw std::out_of_range("chunk child");
        return first_ + i;
    }
    Chunk* front() const { return first_; }
    Chunk* back() const { return first_ + count_ - 1; }
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(first_ + count_); }
    std::reverse_iterator<iterator> rbegin() const { return std::reverse_iterator<iterator>(end()); }
    std::reverse_iterator<iterator> rend() const { return std::reverse_iterator<iterator>(begin()); }

private:
    Chunk* first_ = nullptr;
    std::size_t count_ = 0;
};

namespace chunk_names {
// The interned names of the document's chunks; entry 0 is the empty name.
extern std::vector<std::string_view> table;
} // namespace chunk_names

// A chunk of the document tree: 24 bytes. Names are interned, text lies in the
// document's text blocks, and a chunk's children lie side by side in its chunk blocks,
// placed there when the parent is finished. Everything a document holds goes in one
// release (releaseDocumentStore), never chunk by chunk.
struct DocChunk {
    explicit DocChunk(ChunkKind k) : kind(k) {}

    // Macro and Arg chunks: the macro's name; Text chunks: empty.
    std::string_view name() const {
        return kind == ChunkKind::Text ? std::string_view{} : chunk_names::table[sizeHighOrName_];
    }
    // Text chunks only.
    std::string_view value() const {
        return kind == ChunkKind::Text ? std::string_view(static_cast<const char*>(at_), textSize()) : std::string_view{};
    }
    ChunkRange<const DocChunk> children() const {
        return kind == ChunkKind::Text ? ChunkRange<const DocChunk>{}
                                       : ChunkRange<const DocChunk>(static_cast<const DocChunk*>(at_), size_);
    }
    ChunkRange<DocChunk> children() {
        return kind == ChunkKind::Text ? ChunkRange<DocChunk>{} : ChunkRange<DocChunk>(static_cast<DocChunk*>(at_), size_);
    }

    void setName(std::string_view name);
    void setName(const MacroDef& def);
    void shareName(const DocChunk& other) { sizeHighOrName_ = other.sizeHighOrName_; }
    // Copies the text into the document: the old text stays where it was, for copies
    // that share it.
    void setValue(std::string_view text);
    // Copies the children into the document side by side; their own children stay where
    // they are.
    void setChildren(std::span<const DocChunk> children);

    ChunkKind kind;
    std::int16_t argCount = 0;
    std::int16_t argNo = 0;
    bool optional = false;

private:
    std::size_t textSize() const { return size_ | (static_cast<std::size_t>(sizeHighOrName_) << 32); }

    void* at_ = nullptr; // the first child, or the text
    std::uint32_t size_ = 0;   // children, or the low half of the text's length
    // Macro and Arg chunks: the interned name; Text chunks: the high half of the length.
    std::uint32_t sizeHighOrName_ = 0;
};

// A stack of chunks that are not placed yet, such as the parser's open arguments. It
// grows by remapping its pages, never by copying into a second buffer, so that growing
// to the width of a document's widest argument leaves no old buffers behind.
class ChunkStack {
public:
    ChunkStack() = default;
    ~ChunkStack() { release(); }
    ChunkStack(const ChunkStack&) = delete;
    ChunkStack& operator=(const ChunkStack&) = delete;

    std::size_t size() const { return size_; }
    DocChunk* data() { return data_; }
    DocChunk& operator[](std::size_t i) { return data_[i]; }
    void push_back(const DocChunk& chunk) {
        if (size_ == capacity_) {
            // The chunk may be one of this stack's own, which growing moves.
            const DocChunk copy = chunk;
            grow();
            data_[size_++] = copy;
            return;
        }
        data_[size_++] = chunk;
    }
    // A new chunk on top, made in place rather than copied there.
    DocChunk& emplace_back(ChunkKind kind) {
        if (size_ == capacity_) grow();
        return *::new (static_cast<void*>(data_ + size_++)) DocChunk(kind);
    }
    void pop_back() { --size_; }
    // Keeps the first size chunks.
    void truncate(std::size_t size) { size_ = size; }
    // Gives the memory back.
    void release();
    // Empties the list and gives the memory back unless it is no more than the first
    // block, whose pages the next document would only fault in again.
    void trim();

private:
    void grow();

    DocChunk* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Chunks placed in the document since its last release and not dropped.
std::size_t liveChunkCount();
// The chunks below chunk will not be reached again: they stop counting as live, though
// their memory stays until the release.
void dropChunksBelow(const DocChunk& chunk);
// Lets every chunk, text and name of the document go at once; chunks made since the
// last release must not be used after it.
void releaseDocumentStore();

// A chunk and a copy of everything below it, placed in the document; the copy itself is
// returned for its new parent to take among its children.
DocChunk copyChunk(const DocChunk& chunk);

// One line per broken tree invariant; empty for a sound tree.
std::vector<std::string> checkChunkTree(const DocChunk& root);
