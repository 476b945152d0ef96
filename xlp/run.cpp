#include "xlp/xlp.h"

bool xlpRun() { return false; }
void xlpMacroEvent(std::string_view, std::int16_t, bool) {}
bool xlpArgumentEvent(std::string_view, std::int16_t, bool) { return true; }
void resetXlpWriterState() {}
