// Citations, the .bib database and the formatted bibliography.
#pragma once

#include <string>
#include <string_view>

#include "services/references.h"

RefEntry* addCitation(std::string_view key);
void bibliographyStep(std::string_view name);
bool readBibFile(const std::string& path);
void resolveCitations();
void writeBibliography();
void resetBibliography();
