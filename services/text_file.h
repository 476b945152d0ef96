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

// A working file is written through its stream and then read back by appendWorkingFile
// through the same descriptor, so that it is never opened a second time.
std::FILE* openWorkingFile(const std::string& path);
// Writes out what the stream still holds and leaves it open; when its bytes did not all
// reach the disk, closes it and sets it to none, and reports an error naming the path.
bool flushWrittenFile(std::FILE*& file, const std::string& path);

// How appending one file's bytes to an open file went.
enum class FileCopy { Copied, Missing, ReadFailed, WriteFailed };
// Appends the whole file at path to out in large blocks, stopping at the first short
// write; with no out the bytes are read and dropped.
FileCopy appendFileTo(std::FILE* out, const std::string& path);
// Appends the whole of a flushed working file to the file open for writing at out.
FileCopy appendWorkingFile(int out, std::FILE* working);

// Where the running program lies (the current directory if that cannot be told); the
// window module and the manual are found from there.
std::filesystem::path executableDirectory();
