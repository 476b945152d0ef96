// Text files as the program reads them: a carriage return plus line feed reads as one
// line feed, whatever wrote the file; and the parts of a path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Folds carriage return plus line feed to one line feed in text read block by block; a
// carriage return that ends one block waits for the first byte of the next.
class LineEndFolder {
public:
    void append(std::string_view block, std::string& text);
    // At the end of the file: a carriage return still waiting is an ordinary byte.
    void finish(std::string& text);

private:
    bool heldCarriage_ = false;
};

// Reads a whole file; false when it cannot be read, or when it is larger than an input
// may be (then reported, and the run fails).
bool readTextFile(const std::string& path, std::string& text);
// Bytes handed in from memory as readTextFile would have read them from a file.
std::string foldedText(std::string_view bytes);
// True for a file that this process may open for reading; never for a directory.
bool fileCanBeRead(const std::string& path);
// The part of a path before its last "/" (empty without one), and the part after it.
std::string directoryPart(const std::string& path);
std::string namePart(std::string_view path);

// Cuts the name at its last full stop, unless that stop is the first character.
void stripExtension(std::string& name);

// A character stream over text in memory, with one character of look-ahead.
struct CharStream {
    std::string text;
    std::size_t pos = 0;
    bool atEnd() const { return pos >= text.size(); }
    int peek() const { return atEnd() ? -1 : static_cast<unsigned char>(text[pos]); }
    int get() { return atEnd() ? -1 : static_cast<unsigned char>(text[pos++]); }
};
