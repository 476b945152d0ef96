// What macros and arguments mean in every output form; writers pass names they do not
// handle here unchanged.
#pragma once

#include <cstdint>
#include <string_view>

void defaultMacroEvent(std::string_view name, std::int16_t argCount, bool isStart);
// true walks the argument's children; names that mean nothing here return true.
bool defaultArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart);
