// The initialisation file: settings and custom macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/document.h"

struct CustomMacro {
    std::string name;
    std::optional<std::string> body; // absent when the braces held nothing
    std::int16_t argCount = 0;
};

// Macros in the order they were added; the index keeps the first under each name.
struct CustomMacroTable {
    std::vector<std::unique_ptr<CustomMacro>> entries;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index;
};

extern CustomMacroTable customMacroTable;

// True when the file was read to its end; false when it cannot be opened (no message)
// or is malformed (reported). What was read before an error stays in effect.
[[nodiscard]] bool readInitFile(const std::string& path);
// Where an initialisation file of that name is read from: where include files are found,
// else among the macro files that come with the program (beside the executable in a
// build tree, in its share folder once installed); empty when it is nowhere.
std::string findInitFile(const std::string& name);
void applySetting(std::string_view name, std::string_view value);
const CustomMacro* findCustomMacro(std::string_view name);
// Appends without looking for an earlier macro of the same name; lookups keep finding
// the first.
void addCustomMacro(CustomMacro macro);
void showCustomMacros();
void resetCustomMacros();
