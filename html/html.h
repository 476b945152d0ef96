// The HTML writer: a contents page and one page per heading.
#pragma once

#include <cstdint>
#include <string_view>

bool htmlRun();
void htmlMacroEvent(std::string_view name, std::int16_t argCount, bool isStart);
bool htmlArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart);
void htmlPlainText(std::string_view text);
void resetHtmlWriterState();
