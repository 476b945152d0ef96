#include "html/html.h"

bool htmlRun() { return false; }
void htmlMacroEvent(std::string_view, std::int16_t, bool) {}
bool htmlArgumentEvent(std::string_view, std::int16_t, bool) { return true; }
void resetHtmlWriterState() {}
