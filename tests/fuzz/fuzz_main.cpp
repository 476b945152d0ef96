// libFuzzer driver; the target is chosen at build time.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QUILLON_FUZZ_ENTRY(data, size);
    return 0;
}
