// The RTF writer, linear and WinHelp.
#pragma once

#include <cstdint>
#include <string_view>

bool rtfRun();
void rtfMacroEvent(std::string_view name, std::int16_t argCount, bool isStart);
bool rtfArgumentEvent(std::string_view name, std::int16_t argNo, bool isStart);
void rtfPlainText(std::string_view text);
// The running heading counters, cleared after every run.
void resetRtfHeadingCounters();
// Cleared by the conversion run after every run.
void clearHeadingWritten();
void resetRtfWriterState();
