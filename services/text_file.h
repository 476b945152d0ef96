// Text files as the program sees them: a carriage return plus line feed reads as one
// line feed, whatever wrote the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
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

bool readTextFile(const std::string& path, std::string& text);
// True for a file that opens for reading; never for a directory.
bool fileCanBeRead(const std::string& path);
// Opens a file for writing through a large buffer of its own, so that big outputs go to
// the disk in few calls; null when it cannot be opened. Close it with closeWrittenFile,
// which hands the buffer back for the next file.
std::FILE* openWrittenFile(const std::string& path);
// The same for a file already open for writing; the descriptor is closed when no stream
// can be made of it.
std::FILE* openWrittenDescriptor(int fd);
// Closes a written file and sets it to none; false, with an error naming the path, when
// its bytes did not all reach the disk.
bool closeWrittenFile(std::FILE*& file, const std::string& path);

// How appending one file's bytes to an open file went.
enum class FileCopy { Copied, Missing, ReadFailed, WriteFailed };
// Appends the whole file at path to out in large blocks, stopping at the first short
// write; with no out the bytes are read and dropped.
FileCopy appendFileTo(std::FILE* out, const std::string& path);

// Where the running program lies (the current directory if that cannot be told); the
// window module and the manual are found from there.
std::filesystem::path executableDirectory();

// The part of a path before its last "/" (empty without one), and the part after it.
std::string directoryPart(const std::string& path);
std::string namePart(std::string_view path);

// A character stream over text in memory, with one character of look-ahead.
struct CharStream {
    std::string text;
    std::size_t pos = 0;
    bool atEnd() const { return pos >= text.size(); }
    int peek() const { return atEnd() ? -1 : static_cast<unsigned char>(text[pos]); }
    int get() { return atEnd() ? -1 : static_cast<unsigned char>(text[pos++]); }
};
