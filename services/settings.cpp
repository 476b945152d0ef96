/*
 * Holds the settings object that the program shares, fills in its font sizes, and turns length
 * text such as "2.5cm" into whole points. For a length, leadingNumber reads the front of the text
 * and unitFactor its last two characters; lengthToPoints multiplies the two, clamps the product to
 * 16 bits and drops the fraction. The reset for a run relies on setDocumentFontSize knowing the 10
 * point set.
 */
#include "services/settings.h"

#include <charconv>
#include <cmath>
#include <limits>

DocumentSettings settings;

void resetDocumentSettings() { settings = DocumentSettings{}; }

void resetDocumentSettingsForRun() {
    settings.titleChunk = nullptr;
    settings.authorChunk = nullptr;
    settings.dateChunk = nullptr;
    settings.currentLabel.reset();
    settings.documentStyle = DocumentStyle::Report;
    setDocumentFontSize(10);
}

void setDocumentFontSize(int points) {
    DocumentFontSizes& s = settings.documentFontSizes;
    switch (points) {
    // The values go in by position, so they depend on the order in which the struct declares its
    // fields: normal, small, tiny, then large upwards.
    case 10: s = {10, 8, 6, 12, 14, 18, 20, 24, 28}; break;
    case 11: s = {11, 9, 7, 13, 16, 19, 22, 26, 30}; break;
    case 12: s = {12, 10, 8, 14, 16, 20, 24, 28, 32}; break;
    default: break;
    }
}

namespace {

// The unit factors are single precision on purpose: a centimetre is 72/2.51 points, and
// the products are truncated, so double arithmetic would change some results.
float unitFactor(std::string_view text) {
    if (text.size() < 2) return 1.0f;
    std::string_view unit = text.substr(text.size() - 2);
    if (unit == "in") return 72.0f;
    if (unit == "cm") return 28.685259f;
    if (unit == "mm") return 2.868526f;
    return 1.0f;
}

// A number too large for a float counts as infinite, one too small as zero.
float leadingNumber(std::string_view text) {
    // Only decimal digits make a number: the reader would also take "inf" and "nan".
    std::size_t first = text.starts_with('-') ? 1 : 0;
    if (first >= text.size()) return 0.0f;
    char c = text[first];
    if (c != '.' && (c < '0' || c > '9')) return 0.0f;
    const char* end = text.data() + text.size();
    float value = 0.0f;
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc()) return value;
    if (ec != std::errc::result_out_of_range) return 0.0f;
    double wide = 0.0;
    bool huge;
    // The error does not tell overflow from underflow, so a double decides: "1e39" is above 1 and
    // huge, "1e-60" is not.
    if (std::from_chars(text.data(), end, wide).ec == std::errc()) {
        huge = std::fabs(wide) > 1.0;
    } else {
        // Beyond a double as well, the spelling decides: "1e999" is huge, "1e-999" is zero.
        std::string_view number(text.data(), static_cast<std::size_t>(stop - text.data()));
        auto exponent = number.find_first_of("eE");
        if (exponent == std::string_view::npos)
            huge = number.substr(0, number.find('.')).find_first_of("123456789") !=
                   std::string_view::npos;
        else
            huge = exponent + 1 >= number.size() || number[exponent + 1] != '-';
    }
    if (!huge) return 0.0f;
    return text[0] == '-' ? -std::numeric_limits<float>::infinity()
                          : std::numeric_limits<float>::infinity();
}

} // namespace

std::int16_t lengthToPoints(std::string_view text) {
    if (text.empty()) return 0;
    char first = text[0];
    if (first != '-' && (first < '0' || first > '9')) return 0;
    float points = leadingNumber(text) * unitFactor(text);
    if (std::isnan(points)) return 0;
    // Clamped before the cast, which is undefined for a float that does not fit: "1000in" is 72000
    // and gives 32767.
    if (points >= 32767.0f) return std::numeric_limits<std::int16_t>::max();
    if (points <= -32768.0f) return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(points);
}
