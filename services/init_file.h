// The initialisation file: settings and custom macros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CustomMacro {
    std::string name;
    std::optional<std::string> body; // absent when the braces held nothing
    std::int16_t argCount = 0;
};

bool readInitFile(const std::string& path);
void applySetting(std::string_view name, std::string_view value);
const CustomMacro* findCustomMacro(std::string_view name);
void showCustomMacros();
void resetCustomMacros();
