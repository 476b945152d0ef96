// Macros that the initialisation file and \newcommand define, which the parser expands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/name_table.h"

struct CustomMacro {
    std::string name;
    std::optional<std::string> body; // absent when the braces held nothing
    std::int16_t argCount = 0;
    // A \newcommand's default for its optional first argument, which its body names "#0";
    // absent when the definition gives the macro no optional argument.
    std::optional<std::string> optionalDefault;
};

// Macros in the order they were added; the index keeps the first under each name.
struct CustomMacroTable {
    std::vector<std::unique_ptr<CustomMacro>> entries;
    NameTable<std::size_t> index; // names held by the entries, which never move
};

extern CustomMacroTable customMacroTable;

const CustomMacro* findCustomMacro(std::string_view name);
// Appends without looking for an earlier macro of the same name; lookups keep finding
// the first.
void addCustomMacro(CustomMacro macro);
void resetCustomMacros();
