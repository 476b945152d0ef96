#include "services/defaults.h"

void defaultMacroEvent(std::string_view, std::int16_t, bool) {}
bool defaultArgumentEvent(std::string_view, std::int16_t, bool) { return true; }
