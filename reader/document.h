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
    // Entries by the first byte of their names, each list in definition order, so a
    // prefix lookup compares only names that can match. The first eight bytes of each
    // name are kept packed beside it, so most comparisons are one masked word compare.
    struct PrefixKey {
        std::uint64_t head = 0; // the name's first bytes, in the order memcpy loads them
        std::uint64_t mask = 0; // covers the bytes the name has of those eight
        const MacroDef* def = nullptr;
    };
    std::vector<PrefixKey> byFirstByte[256];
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
// The earliest-defined entry whose name is a prefix of text, or none.
const MacroDef* findMacroPrefix(std::string_view text);
// Empties the table; start-up and tests fill it again.
void resetMacroTable();
// Takes the table back to its first count entries: what a run defined goes, and the
// vocabulary of start-up is left as it was built, without building it again.
void truncateMacroTable(std::size_t count);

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
