#include "rtf/rtf.h"

bool rtfRun() { return false; }
void rtfMacroEvent(std::string_view, std::int16_t, bool) {}
bool rtfArgumentEvent(std::string_view, std::int16_t, bool) { return true; }
void resetRtfHeadingCounters() {}
void clearHeadingWritten() {}
void resetRtfWriterState() {}
