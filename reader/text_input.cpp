#include "reader/text_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "reader/source.h"

void LineEndFolder::append(std::string_view block, std::string& text) {
    if (block.empty()) return;
    if (heldCarriage_) {
        if (block.front() != '\n') text += '\r';
        heldCarriage_ = false;
    }
    if (block.back() == '\r') {
        heldCarriage_ = true;
        block.remove_suffix(1);
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t cr = block.find("\r\n", start);
        if (cr == std::string_view::npos) {
            text.append(block.substr(start));
            return;
        }
        text.append(block.substr(start, cr - start));
        start = cr + 1;
    }
}

void LineEndFolder::finish(std::string& text) {
    if (heldCarriage_) text += '\r';
    heldCarriage_ = false;
}

bool readTextFile(const std::string& path, std::string& text) {
    text.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Counted as it is read: a device or a pipe has no size to trust.
    std::uint64_t taken = 0;
    bool tooLarge = false;
    struct stat info {};
    if (::fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) > reader.inputByteLimit)
        tooLarge = true;
    LineEndFolder folder;
    // Off the stack, where a sanitizer build would poison and clear it on every call.
    static char block[1 << 16];
    std::size_t n;
    while (!tooLarge && (n = std::fread(block, 1, sizeof block, f)) > 0) {
        taken += n;
        tooLarge = taken > reader.inputByteLimit;
        if (!tooLarge) folder.append({block, n}, text);
    }
    folder.finish(text);
    bool readWhole = !tooLarge && !std::ferror(f);
    std::fclose(f);
    if (tooLarge) {
        text.clear();
        refuseLargeInput(path);
    }
    return readWhole;
}

std::string foldedText(std::string_view bytes) {
    std::string text;
    LineEndFolder folder;
    folder.append(bytes, text);
    folder.finish(text);
    return text;
}

bool fileCanBeRead(const std::string& path) {
    // Tested without opening it: a pipe would give its text to this test, not to the
    // reader. A directory passes access() too, and would read as an empty file.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return ::access(path.c_str(), R_OK) == 0;
}

std::string directoryPart(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string namePart(std::string_view path) {
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void stripExtension(std::string& name) {
    // Only the file name's own full stops count: "../notes" and "docs.old/paper" have no
    // extension, and cutting there would put the derived files in another directory.
    auto slash = name.find_last_of('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > start) name.resize(dot);
}
