#include "reader/custom_macros.h"

CustomMacroTable customMacroTable;

const CustomMacro* findCustomMacro(std::string_view name) {
    // The reader asks for every macro it reads, and most documents define none.
    if (customMacroTable.entries.empty()) return nullptr;
    const std::size_t* position = customMacroTable.index.find(name);
    return position ? customMacroTable.entries[*position].get() : nullptr;
}

void addCustomMacro(CustomMacro macro) {
    auto entry = std::make_unique<CustomMacro>(std::move(macro));
    (void)customMacroTable.index.insert(entry->name, customMacroTable.entries.size());
    customMacroTable.entries.push_back(std::move(entry));
}

void replaceCustomMacro(CustomMacro macro) {
    CustomMacro& entry = *customMacroTable.entries[*customMacroTable.index.find(macro.name)];
    // The entry's name stays: the index refers to it.
    entry.body = std::move(macro.body);
    entry.argCount = macro.argCount;
    entry.optionalDefault = std::move(macro.optionalDefault);
    entry.fromDocument = macro.fromDocument;
}

// The lists keep their memory: a document may define macros, and every document ends
// with this reset.
void resetCustomMacros() {
    customMacroTable.entries.clear();
    customMacroTable.index.clear();
}
