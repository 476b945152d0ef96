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
    // Defined by the document rather than the macro file: only such a macro may be
    // given a new body by the document.
    bool fromDocument = false;
    // While its body is being read: a call of the macro from within its own expansion,
    // which only TeX's conditionals could end, is left out.
    mutable bool expanding = false;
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
// Gives the first macro of macro's name what macro holds; the name must be in the table.
void replaceCustomMacro(CustomMacro macro);
void resetCustomMacros();
