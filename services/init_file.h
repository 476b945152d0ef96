// The initialisation file: settings and custom macros.
#pragma once

#include <string>
#include <string_view>

#include "reader/custom_macros.h"

// True when the file was read to its end; false when it cannot be opened (no message)
// or is malformed (reported). What was read before an error stays in effect.
[[nodiscard]] bool readInitFile(const std::string& path);
// The same for the bytes of such a file, handed in from memory.
[[nodiscard]] bool readInitText(std::string_view bytes);
// Where an initialisation file of that name is read from: where include files are found,
// else among the macro files that come with the program (beside the executable in a
// build tree, in its share folder once installed); empty when it is nowhere.
std::string findInitFile(const std::string& name);
void applySetting(std::string_view name, std::string_view value);
void showCustomMacros();
