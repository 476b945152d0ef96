/*
 * Feeds each file in the corpus and regressions folders of each fuzz target to that target's entry
 * function, where a crash ends the test program.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_entries.h"
#include "support/harness.h"

// Every seed and every input a fuzzer once crashed on goes through its reader again.
TEST(FuzzRegressions, SeedsAndKeptCrashesRunClean) {
    const std::filesystem::path fuzzDir = std::filesystem::path(QUILLON_SOURCE_DIR) / "tests/fuzz";
    int replayed = 0;
    for (const auto& target : fuzzTargets) {
        for (const char* kind : {"corpus", "regressions"}) {
            auto dir = fuzzDir / kind / target.name;
            // A target may lack one of the two folders, for instance when no crash was kept.
            if (!std::filesystem::is_directory(dir)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                std::string bytes = readFile(entry.path().string());
                SCOPED_TRACE(entry.path().string());
                target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
                ++replayed;
            }
        }
    }
    // With a wrong source path no folder is found, and the test would otherwise pass having read
    // nothing.
    EXPECT_GT(replayed, 0);
}
