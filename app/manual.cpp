/*
 * Forms the paths from the executable's folder without checking that they exist; from /usr/bin the
 * second becomes /usr/share/doc/quillon/html/manual_contents.html.
 */
#include <filesystem>

#include "app/conversion.h"
#include "services/text_file.h"

std::vector<std::string> manualPageCandidates() {
    const std::filesystem::path dir = executableDirectory();
    constexpr const char* page = "manual_contents.html";
    return {(dir / "manual" / "html" / page).lexically_normal().string(),
            (dir / ".." / "share" / "doc" / "quillon" / "html" / page).lexically_normal().string()};
}
