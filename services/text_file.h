// Files that a run writes and copies, and where the program lies.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "reader/text_input.h"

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
