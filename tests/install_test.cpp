// What a new user gets from a fresh build with ./run.sh alone, and then from `cmake --install`:
// the program in bin, the man page in share/man/man1 and the HTML manual in
// share/doc/quillon/html, which Help and --help find in both places; and the installed
// program runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

// Runs a program in a directory and collects what it writes to both streams.
CommandOutcome run(const std::string& dir, const std::string& command) {
    return runWithoutDisplay(command + " 2>&1", dir);
}

std::set<std::string> manualFiles(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        auto ext = entry.path().extension();
        if (ext == ".html" || ext == ".bmp") names.insert(entry.path().filename().string());
    }
    return names;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && fs::exists(fs::path(d) / program)) return true;
    return false;
}

} // namespace

TEST(Install, RunShThenInstallHoldsProgramManPageAndManualAndTheProgramRuns) {
    ScratchDir scratch;
    // A build of its own, of just what ./run.sh builds, and with fewer jobs than the
    // machine has: the other tests run beside it.
    fs::path build = scratch.file("build");
    CommandOutcome built =
        run(scratch.path(), "QUILLON_BUILD_DIR=" + shellQuoted(build.string()) +
                                " CMAKE_BUILD_PARALLEL_LEVEL=4 " +
                                shellQuoted(std::string(QUILLON_SOURCE_DIR) + "/run.sh"));
    ASSERT_EQ(built.status, 0) << built.output;
    fs::path builtPage = build / "manual/html/manual_contents.html";
    ASSERT_TRUE(fs::exists(builtPage)) << "Help after ./run.sh alone";
    EXPECT_TRUE(fs::exists(build / "manual/html/window.bmp"));
    CommandOutcome builtHelp = run(scratch.path(), shellQuoted((build / "quillon").string()) + " -h");
    EXPECT_NE(builtHelp.output.find("\nThe manual: " + builtPage.string() + "\n"), std::string::npos)
        << builtHelp.output;

    fs::path prefix = scratch.file("prefix");
    CommandOutcome install =
        run(scratch.path(), shellQuoted(QUILLON_CMAKE_COMMAND) + " --install " +
                                shellQuoted(build.string()) + " --prefix " +
                                shellQuoted(prefix.string()));
    ASSERT_EQ(install.status, 0) << install.output;

    fs::path program = prefix / "bin/quillon";
    ASSERT_TRUE(fs::exists(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(readFile((prefix / "share/man/man1/quillon.1").string()),
              readFile(std::string(QUILLON_SOURCE_DIR) + "/quillon.1"));

    fs::path html = prefix / "share/doc/quillon/html";
    ASSERT_TRUE(fs::exists(html / "manual_contents.html"));
    EXPECT_TRUE(fs::exists(html / "window.bmp"));
    EXPECT_EQ(manualFiles(html), manualFiles(build / "manual/html"));
    EXPECT_TRUE(fs::exists(prefix / "lib/quillon/quillon_window.so"));
    CommandOutcome installedHelp = run(scratch.path(), shellQuoted(program.string()) + " --help");
    EXPECT_NE(installedHelp.output.find("\nThe manual: " + (html / "manual_contents.html").string() + "\n"),
              std::string::npos)
        << installedHelp.output;

    // Without the manual an install is refused rather than made without it.
    fs::remove_all(build / "manual/html");
    CommandOutcome incomplete =
        run(scratch.path(), shellQuoted(QUILLON_CMAKE_COMMAND) + " --install " +
                                shellQuoted(build.string()) + " --prefix " +
                                shellQuoted(scratch.file("second")));
    EXPECT_NE(incomplete.status, 0);
    EXPECT_NE(incomplete.output.find("The HTML manual is not built"), std::string::npos)
        << incomplete.output;

    scratch.write("doc.tex",
                  "\\documentstyle{report}\n"
                  "\\begin{document}\n"
                  "\\tableofcontents\n"
                  "\\chapter{Start}\\label{start}\n\n"
                  "See \\helpref{the details}{details}.\n\n"
                  "\\section{Details}\\label{details}\n\n"
                  "Done.\n"
                  "\\end{document}\n");
    CommandOutcome convert =
        run(scratch.path(), shellQuoted(program.string()) + " doc.tex doc.rtf -twice");
    EXPECT_EQ(convert.status, 0) << convert.output;
    EXPECT_EQ(convert.output, "");
    std::string rtf = scratch.read("doc.rtf");
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("\\tab 1.1\\tab Details"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\b the details} (section 1.1)"), std::string::npos) << rtf;
}

TEST(ManPage, FormatsWithoutWarnings) {
    if (!onPath("groff")) GTEST_SKIP() << "groff is not installed";
    CommandOutcome out =
        run(QUILLON_SOURCE_DIR, "groff -man -Tutf8 -ww " +
                                    shellQuoted(std::string(QUILLON_SOURCE_DIR) + "/quillon.1") +
                                    " >/dev/null");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, "");
}
