#include "services/text_file.h"

#include <cstdio>

bool readTextFile(const std::string& path, std::string& text) {
    text.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string raw;
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) raw.append(block, n);
    std::fclose(f);
    text.reserve(raw.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t cr = raw.find("\r\n", start);
        if (cr == std::string::npos) {
            text.append(raw, start, std::string::npos);
            break;
        }
        text.append(raw, start, cr - start);
        start = cr + 1;
    }
    return true;
}

bool fileCanBeRead(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}
