// The XLP writer: one hypertext file of numbered blocks and a link index.
#pragma once

#include <cstdint>
#include <string_view>

bool xlpRun();
void xlpMacroEvent(std::string_view name, std::int16_t argCount, bool isStart);
bool xlpArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart);
void resetXlpWriterState();
