// Taking the macro table back to its start-up entries, and taking names out of a NameTable.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reader/document.h"
#include "reader/name_table.h"
#include "support/harness.h"

namespace {

// What every kind of lookup answers for each probe, in one line per probe.
std::vector<std::string> lookups(const std::vector<std::string>& probes) {
    std::vector<std::string> answers;
    for (const std::string& probe : probes) {
        const MacroDef* exact = findMacro(probe);
        const MacroDef* prefix = findMacroPrefix(probe);
        answers.push_back(probe + ": " + (exact ? std::to_string(exact->argCount) : "-") + " " +
                          (prefix ? prefix->name : "-") + " " + (macroIgnored(probe) ? "ignored" : ""));
    }
    return answers;
}

} // namespace

TEST(MacroTable, TruncatingRestoresEveryLookupAndTheTrieSize) {
    resetForTest();
    const std::size_t builtIn = macroTable.entries.size();
    const std::size_t nodes = macroTable.entryAtNode.size();
    const std::vector<std::string> probes = {"section", "sectionx", "sec", "s", "", "bf", "bfx",
                                             "zzz", "zz", "zzzz", "label", "labelled", "q", "qq"};
    const std::vector<std::string> before = lookups(probes);

    // New names below and beside built-in ones, a name twice, an ignored name, a name that
    // is a prefix of a later one, and the empty name.
    defineMacro("sectionx", 3, false);
    defineMacro("zz", 1, false);
    defineMacro("zzz", 2, false);
    defineMacro("zz", 5, false);
    defineMacro("q", 0, true);
    defineMacro("", 0, false);
    defineMacro("labelled", 1, true);
    ASSERT_NE(lookups(probes), before);

    truncateMacroTable(builtIn);
    EXPECT_EQ(macroTable.entries.size(), builtIn);
    EXPECT_EQ(macroTable.entryAtNode.size(), nodes);
    EXPECT_EQ(lookups(probes), before);

    // Defining the same again after the roll-back gives the same table as the first time.
    defineMacro("zzz", 2, false);
    EXPECT_EQ(findMacroPrefix("zzzz")->name, "zzz");
    truncateMacroTable(builtIn);
    EXPECT_EQ(lookups(probes), before);
}

TEST(NameTable, ErasingInAnyOrderKeepsTheOtherNames) {
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back("n" + std::to_string(i * 7919 % 1000));
    NameTable<int> table;
    for (std::size_t i = 0; i < names.size(); ++i) table.insert(names[i], static_cast<int>(i));
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (std::size_t k = 0; k < order.size(); ++k) {
        table.erase(names[order[k]]);
        ASSERT_EQ(table.find(names[order[k]]), nullptr);
        for (std::size_t rest = k + 1; rest < order.size(); rest += 37) {
            const int* value = table.find(names[order[rest]]);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, static_cast<int>(order[rest]));
        }
    }
    EXPECT_EQ(table.size(), 0u);
}
