// One entry per fuzzed reader, shared by the libFuzzer targets and the regression replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Each entry runs from the start-up state and puts it back, reads its input from memory,
// writes only into a private directory and reports nothing; every input must return
// without crashing.
void fuzzParser(const std::uint8_t* data, std::size_t size);
// The first byte chooses linear RTF, WinHelp RTF, HTML or XLP (its two lowest bits), and
// whether the conversion runs a second time (the next bit).
void fuzzConversion(const std::uint8_t* data, std::size_t size);
void fuzzBibFile(const std::uint8_t* data, std::size_t size);
void fuzzInitFile(const std::uint8_t* data, std::size_t size);
void fuzzReferenceFile(const std::uint8_t* data, std::size_t size);
void fuzzBitmap(const std::uint8_t* data, std::size_t size);

using FuzzEntry = void (*)(const std::uint8_t*, std::size_t);
struct FuzzTarget {
    const char* name;
    FuzzEntry entry;
};
extern const FuzzTarget fuzzTargets[6];
