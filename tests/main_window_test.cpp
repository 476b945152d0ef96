// The executable where no display can be opened: batch mode goes on without one, the main
// window says that it needs one.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/harness.h"

namespace {

// The built program's exit status and standard error, with these variables set.
CommandOutcome runWithEnvironment(const std::string& environment, const std::string& arguments) {
    // The shell applies redirections left to right: standard error first takes over the stream the
    // caller reads, and only then does standard output go to /dev/null. Swapped, both would be
    // discarded and every expected message would come back empty. The environment text comes
    // before the program, so its assignments hold for that one command.
    return runWithoutDisplay(environment + " " + std::string(QUILLON_BINARY) + " " + arguments +
                             " 2>&1 >/dev/null");
}

const std::string needsDisplay =
    "Quillon: the main window needs a display, and none could be opened (DISPLAY or "
    "WAYLAND_DISPLAY unset or unusable).\n";

} // namespace

TEST(NoDisplay, InteractiveModeSaysSoAndFails) {
    struct Case {
        const char* environment;
        const char* arguments;
        std::string stderrText;
    };
    // The -bogus row expects two messages in order: a bad switch is reported but does not end the
    // run before the display is tried.
    const Case cases[] = {
        {"", "", needsDisplay},
        {"", "-twice", needsDisplay},
        {"", "-interactive -bogus", "Error: Invalid switch -bogus.\n" + needsDisplay},
        {"DISPLAY=:987", "-interactive", needsDisplay},
        {"WAYLAND_DISPLAY=quillon-none-987", "", needsDisplay},
    };
    for (const Case& c : cases) {
        CommandOutcome out = runWithEnvironment(c.environment, c.arguments);
        EXPECT_EQ(out.status, 1) << c.environment << " " << c.arguments;
        EXPECT_EQ(out.output, c.stderrText) << c.environment << " " << c.arguments;
    }
}

TEST(NoDisplay, UnusableDisplayLeavesBatchModeQuiet) {
    ScratchDir dir;
    dir.write("doc.tex", "Hello.\n");
    for (const char* environment : {"DISPLAY=:987", "WAYLAND_DISPLAY=quillon-none-987"}) {
        // Without this, the second pass could find the first pass's out.rtf and pass without
        // writing one.
        std::filesystem::remove(dir.file("out.rtf"));
        CommandOutcome ok = runWithEnvironment(environment, "doc.tex out.rtf");
        EXPECT_EQ(ok.status, 0) << environment;
        EXPECT_EQ(ok.output, "") << environment;
        EXPECT_TRUE(dir.exists("out.rtf"));
        // Status 1 is also what a missing display gives, so the exact text below shows that only
        // the switch and the input file were complained about.
        CommandOutcome bad = runWithEnvironment(environment, "missing.tex out.rtf -bogus");
        EXPECT_EQ(bad.status, 1) << environment;
        EXPECT_EQ(bad.output, "Error: Invalid switch -bogus.\nError: Cannot open input file! (missing.tex)\n")
            << environment;
    }
}
