#include "services/settings.h"

DocumentSettings settings;
void resetDocumentSettings() { settings = DocumentSettings{}; }
void setDocumentFontSize(int) {}
std::int16_t lengthToPoints(std::string_view) { return 0; }
void stripExtension(std::string& name) {
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
}
