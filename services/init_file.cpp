#include "services/init_file.h"

bool readInitFile(const std::string&) { return false; }
void applySetting(std::string_view, std::string_view) {}
const CustomMacro* findCustomMacro(std::string_view) { return nullptr; }
void showCustomMacros() {}
void resetCustomMacros() {}
