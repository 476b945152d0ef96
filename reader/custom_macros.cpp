#include "reader/custom_macros.h"

CustomMacroTable customMacroTable;

const CustomMacro* findCustomMacro(std::string_view name) {
    // The reader asks for every macro it reads, and most documents define none.
    if (customMacroTable.entries.empty()) return nullptr;
    auto found = customMacroTable.index.find(name);
    return found == customMacroTable.index.end() ? nullptr
                                                 : customMacroTable.entries[found->second].get();
}

void addCustomMacro(CustomMacro macro) {
    customMacroTable.index.try_emplace(macro.name, customMacroTable.entries.size());
    customMacroTable.entries.push_back(std::make_unique<CustomMacro>(std::move(macro)));
}

void resetCustomMacros() { customMacroTable = CustomMacroTable{}; }
