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
void applySetting(std::string_view name, std::string_view value);
void showCustomMacros();
