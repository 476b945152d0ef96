// The document tree and the table of known macros.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/name_table.h"

struct MacroDef {
    std::string name;          // without the backslash
    std::int16_t argCount = 0; // mandatory arguments read after the name
    bool ignored = false;      // the walk and chunk text leave such macros out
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

void defineMacro(std::string_view name, std::int16_t argCount, bool ignored);
const MacroDef* findMacro(std::string_view name);
// Whether the walk and chunk text leave the macro of this name out.
bool macroIgnored(std::string_view name);
// The entry with the longest name that is a prefix of text, the earliest-defined one
// among equal names, or none.
const MacroDef* findMacroPrefix(std::string_view text);
// Empties the table; start-up and tests fill it again.
void resetMacroTable();

enum class ChunkKind : std::int16_t { Macro = 1, Arg = 2, Text = 3 };

struct DocChunk {
    explicit DocChunk(ChunkKind k) : kind(k) {}
    virtual ~DocChunk();
    DocChunk(const DocChunk&) = delete;
    DocChunk& operator=(const DocChunk&) = delete;

    std::string name;  // Macro and Arg chunks: the macro's name; Text chunks: empty
    std::string value; // Text chunks only
    std::vector<std::unique_ptr<DocChunk>> children;
    // The small members together, so that they share one word.
    ChunkKind kind;
    std::int16_t argCount = 0;
    std::int16_t argNo = 0;
    bool optional = false;

    DocChunk* append(std::unique_ptr<DocChunk> child);

    // Documents hold hundreds of thousands of chunks; they come from a pool of fixed-size
    // slots instead of one heap allocation each.
    static void* operator new(std::size_t size);
    static void operator delete(void* chunk, std::size_t size) noexcept;
};

// Chunks that exist at the moment, in every tree.
std::size_t liveChunkCount();

std::unique_ptr<DocChunk> copyChunk(const DocChunk& chunk);

// One line per broken tree invariant; empty for a sound tree.
std::vector<std::string> checkChunkTree(const DocChunk& root);
