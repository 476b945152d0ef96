// Lookup by macro name. The walk asks several of these tables for every macro and
// argument it passes, so a lookup is one cheap hash of a short name, a probe or two in a
// flat array and one comparison, with no node to chase and no division.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

// FNV-1a: few operations per byte, and names are short.
constexpr std::uint64_t hashName(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Open addressing with linear probing, at most half full. The table keeps the first value
// given under each name. It does not own the text of its names: that must outlive it
// (string literals, or names held by entries that never move).
template <typename Value>
class NameTable {
public:
    NameTable() = default;
    NameTable(std::initializer_list<std::pair<std::string_view, Value>> entries) {
        for (const auto& [name, value] : entries) insert(name, value);
    }

    // False when the name was already there; its value is then kept.
    bool insert(std::string_view name, Value value) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::uint64_t h = hashName(name);
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            Slot& slot = slots_[i];
            if (!slot.used) {
                slot = Slot{name, h, std::move(value), true};
                ++count_;
                return true;
            }
            if (slot.hash == h && sameName(slot.name, name)) return false;
        }
    }

    const Value* find(std::string_view name) const {
        if (count_ == 0) return nullptr;
        std::uint64_t h = hashName(name);
        // Through a pointer taken once, as sanitizer builds call the vector's accessors out
        // of line, and lookups are many.
        const Slot* slots = slots_.data();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (!slot.used) return nullptr;
            if (slot.hash == h && sameName(slot.name, name)) return &slot.value;
        }
    }

    // Takes the name out; the names after it in its run of used slots move back, so that
    // every lookup still finds its name before the first free slot.
    void erase(std::string_view name) {
        if (count_ == 0) return;
        std::uint64_t h = hashName(name);
        std::size_t i = h & mask();
        for (;; i = (i + 1) & mask()) {
            if (!slots_[i].used) return;
            if (slots_[i].hash == h && sameName(slots_[i].name, name)) break;
        }
        for (std::size_t j = (i + 1) & mask(); slots_[j].used; j = (j + 1) & mask()) {
            // A name may fill the hole only when its own slot does not lie after the hole
            // and up to where it sits, cyclically.
            std::size_t home = slots_[j].hash & mask();
            bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (between) continue;
            slots_[i] = std::move(slots_[j]);
            i = j;
        }
        slots_[i] = Slot{};
        --count_;
    }

    std::size_t size() const { return count_; }

    // Forgets every name but keeps the slots, which a table filled again to the same size
    // would only allocate and fill anew. A slot that is not used is never read, so only its
    // mark goes.
    void clear() {
        if (count_ == 0) return;
        for (Slot& slot : slots_) slot.used = false;
        count_ = 0;
    }

private:
    struct Slot {
        std::string_view name;
        std::uint64_t hash = 0;
        Value value{};
        bool used = false;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    // Equality alone, without the ordering that string_view's comparison works out.
    static bool sameName(std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        count_ = 0;
        for (Slot& slot : old)
            if (slot.used) insert(slot.name, std::move(slot.value));
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};
