// What a run reads: outputs that would replace an input, inputs without end, pipes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion.h"
#include "reader/source.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

bool anyErrorContains(const std::string& part) {
    for (const auto& e : capturedErrors)
        if (e.find(part) != std::string::npos) return true;
    return false;
}

bool convert(ConversionMode mode, const std::string& input, const std::string& output) {
    options.conversionMode = mode;
    options.inputFileName = input;
    options.outputFileName = output;
    return runConversion();
}

// Runs body in a child process and returns its exit status; -1 when it had not ended
// within the time, so that a run that never ends fails the test instead of hanging it.
int exitStatusInChild(const std::function<int()>& body, int seconds) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string document = "\\chapter{A}\nbody text\n\\input{part.tex}\n"
                             "\\verbatiminput{code.txt}\n\\cite{k}\\bibliography{refs}\n";

void writeDocumentFiles(const ScratchDir& dir) {
    dir.write("doc.tex", document);
    dir.write("part.tex", "included text\n");
    dir.write("code.txt", "verbatim text\n");
    dir.write("refs.bib", "@book{k, title = {T}}\n");
    dir.write("my.ini", "chapterFontSize = 12\n");
}

} // namespace

TEST(OutputRefusal, FileTheRunReadsOrWritesIsRefused) {
    struct Case {
        const char* what;
        ConversionMode mode;
        const char* input;
        const char* output;
        const char* refused; // the file that the error names first
        const char* other;   // and the one that it names beside it
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"the input", ConversionMode::Rtf, "doc.tex", "doc.tex", "doc.tex", "doc.tex", {}},
        {"the input by another path", ConversionMode::Xlp, "doc.tex", "./../%s/doc.tex", "./../%s/doc.tex", "doc.tex", {}},
        {"an included file", ConversionMode::Rtf, "doc.tex", "part.tex", "part.tex", "part.tex", {}},
        {"a verbatim input file", ConversionMode::Xlp, "doc.tex", "code.txt", "code.txt", "code.txt", {}},
        {"the database", ConversionMode::Rtf, "doc.tex", "refs.bib", "refs.bib", "refs.bib", {}},
        {"the initialisation file", ConversionMode::Rtf, "doc.tex", "my.ini", "my.ini", "my.ini",
         [] { options.macroFileName = "my.ini"; }},
        {"its own reference file", ConversionMode::Rtf, "doc.tex", "out.ref", "out.ref", "out.ref", {}},
        {"its own contents list", ConversionMode::Xlp, "doc.tex", "out.cn1", "out.cn1", "out.cn1", {}},
        {"a link to the input", ConversionMode::Rtf, "doc.tex", "link.rtf", "link.rtf", "doc.tex",
         [] { fs::create_symlink("doc.tex", "link.rtf"); }},
        {"an HTML page linked to the input", ConversionMode::Html, "doc.tex", "out.html", "out2.html", "doc.tex",
         [] { fs::create_hard_link("doc.tex", "out2.html"); }},
        {"the bibliography file of the input", ConversionMode::Rtf, "doc.bb", "out.rtf", "doc.bb", "doc.bb",
         [] { fs::copy_file("doc.tex", "doc.bb"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeDocumentFiles(dir);
        resetForTest();
        if (c.prepare) c.prepare();
        auto named = [&dir](std::string name) {
            if (auto at = name.find("%s"); at != std::string::npos)
                name.replace(at, 2, fs::path(dir.path()).filename().string());
            return name;
        };
        std::string output = named(c.output);
        std::string before = dir.read(c.other);
        EXPECT_FALSE(convert(c.mode, c.input, output));
        ASSERT_EQ(capturedErrors.size(), 1u);
        EXPECT_NE(capturedErrors[0].find(named(c.refused)), std::string::npos) << capturedErrors[0];
        EXPECT_NE(capturedErrors[0].find(c.other), std::string::npos) << capturedErrors[0];
        EXPECT_EQ(dir.read(c.other), before);
        EXPECT_FALSE(dir.exists("out.con") || dir.exists("doc.bb1"));
    }
}

// Pictures are read during the walk, after the first check; every file is checked again
// before anything is put in place.
TEST(OutputRefusal, FileReadDuringTheWalkIsRefusedBeforeTheCommit) {
    // A 2 x 1 picture of 24-bit pixels, one padded row.
    std::string bmp = "BM" + std::string(16, '\0');
    bmp += std::string("\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00", 12);
    bmp += std::string(24, '\0') + std::string("\x10\x20\x30\x40\x50\x60\x00\x00", 8);
    struct Case {
        const char* what;
        bool winHelp;
        ConversionMode mode;
        const char* output;
        const char* refused;
        const char* other;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"the picture", false, ConversionMode::Rtf, "pic.bmp", "pic.bmp", "pic.bmp", {}},
        {"the picture, in WinHelp", true, ConversionMode::Rtf, "pic.bmp", "pic.bmp", "pic.bmp", {}},
        {"a link to the picture", false, ConversionMode::Rtf, "out.rtf", "out.rtf", "pic.bmp",
         [] { fs::create_symlink("pic.bmp", "out.rtf"); }},
        {"a page linked to the contents file", false, ConversionMode::Html, "out.html", "out1.html", "out.con",
         [] {
             writeFile("out.con", "previous contents\n");
             fs::create_hard_link("out.con", "out1.html");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("doc.tex", "\\chapter{A}\n\\tableofcontents\n\\psboxto{pic}\n");
        dir.write("pic.bmp", bmp);
        resetForTest();
        if (c.prepare) c.prepare();
        options.winHelp = c.winHelp;
        const std::string before = dir.read(c.other);
        EXPECT_FALSE(convert(c.mode, "doc.tex", c.output));
        ASSERT_EQ(capturedErrors.size(), 1u);
        EXPECT_EQ(capturedErrors[0].find(std::string("Cannot write the ")), 0u) << capturedErrors[0];
        EXPECT_NE(capturedErrors[0].find(std::string(c.refused) + ": it is the same file as"), std::string::npos)
            << capturedErrors[0];
        EXPECT_NE(capturedErrors[0].find(std::string(" ") + c.other + "."), std::string::npos) << capturedErrors[0];
        EXPECT_EQ(dir.read(c.other), before);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "doc.tex" || name == "pic.bmp" || name == c.output || name == c.refused || name == c.other) << name;
        }
    }
    // Beside its picture, the output is written and the picture kept.
    ScratchDir dir;
    dir.write("doc.tex", "\\psboxto{pic}\n");
    dir.write("pic.bmp", bmp);
    resetForTest();
    EXPECT_TRUE(convert(ConversionMode::Rtf, "doc.tex", "out.rtf"));
    EXPECT_NE(dir.read("out.rtf").find("1020\n304050600000"), std::string::npos);
    EXPECT_EQ(dir.read("pic.bmp"), bmp);
}

TEST(OutputRefusal, OutputBesideItsInputsIsWritten) {
    ScratchDir dir;
    writeDocumentFiles(dir);
    resetForTest();
    options.macroFileName = "my.ini";
    EXPECT_TRUE(convert(ConversionMode::Html, "doc.tex", "doc.html"));
    EXPECT_TRUE(convert(ConversionMode::Html, "doc.tex", "doc.html"));
    EXPECT_TRUE(dir.exists("doc1.html"));
    EXPECT_EQ(dir.read("doc.tex"), document);
}

TEST(RunInputs, EndlessOrOversizedInputIsRefusedInEveryRole) {
    struct Case {
        const char* what;
        std::string source;
        std::function<void()> prepare;
        const char* named = "/dev/zero"; // in the error
    };
    const std::vector<Case> cases = {
        {"main input", "", [] { options.inputFileName = "/dev/zero"; }},
        {"included", "a\n\\input{/dev/zero}\nb\n", {}},
        {"verbatim input", "a\n\\verbatiminput{/dev/zero}\nb\n", {}},
        {"database", "\\cite{k}\\bibliography{/dev/zero}\n", {}},
        {"initialisation file", "a\n", [] { options.macroFileName = "/dev/zero"; }},
        {"reference file", "a\n", [] { fs::create_symlink("/dev/zero", "out.ref"); }, "out.ref"},
        {"contents file", "\\tableofcontents\n",
         [] { fs::create_symlink("/dev/zero", "out.con"); }, "out.con"},
        {"large regular file", "a\n\\input{big.tex}\n",
         [] { writeFile("big.tex", std::string((1u << 20) + 1, 'x')); }, "big.tex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("doc.tex", c.source);
        int status = exitStatusInChild(
            [&c] {
                resetForTest();
                reader.inputByteLimit = 1u << 20;
                options.inputFileName = "doc.tex";
                if (c.prepare) c.prepare();
                options.outputFileName = "out.rtf";
                bool ok = runConversion();
                return !ok && anyErrorContains("too large") && anyErrorContains(c.named) ? 0 : 1;
            },
            60);
        EXPECT_EQ(status, 0);
    }
}

TEST(RunInputs, FileUpToTheLimitIsRead) {
    ScratchDir dir;
    dir.write("doc.tex", "a\n\\input{big.tex}\n");
    dir.write("big.tex", std::string((1u << 20) - 1, 'x') + "\n");
    resetForTest();
    reader.inputByteLimit = 1u << 20;
    EXPECT_TRUE(convert(ConversionMode::Rtf, "doc.tex", "out.rtf"));
    EXPECT_TRUE(capturedErrors.empty()) << capturedErrors.front();
}

TEST(RunMessages, AfterAThousandErrorsTheRestAreCounted) {
    ScratchDir dir;
    std::string source;
    for (int i = 0; i < 1500; ++i) source += "}\n";
    dir.write("doc.tex", source);
    resetForTest();
    convert(ConversionMode::Rtf, "doc.tex", "out.rtf");
    ASSERT_EQ(capturedErrors.size(), 1001u);
    EXPECT_EQ(capturedErrors.back(), "500 more errors of this run were not shown.");
    // The count starts again with the next run.
    convert(ConversionMode::Rtf, "doc.tex", "out.rtf");
    EXPECT_EQ(capturedErrors.size(), 2002u);

    // The error that fails the run is shown past the limit.
    dir.write("doc.tex", source + "\\input{big.tex}\n");
    dir.write("big.tex", std::string((1u << 20) + 1, 'x'));
    resetForTest();
    reader.inputByteLimit = 1u << 20;
    EXPECT_FALSE(convert(ConversionMode::Rtf, "doc.tex", "out.rtf"));
    ASSERT_EQ(capturedErrors.size(), 1002u);
    EXPECT_EQ(capturedErrors[1000], "Input file too large (over 2 GiB): big.tex");
}

// A pipe gives its text to the first reader only: a run that opened an input twice would
// wait for ever or read nothing.
TEST(RunInputs, PipesAreReadOnce) {
    struct Case {
        const char* what;
        const char* pipe;
        const char* text;
        const char* arguments;
        const char* result;
        const char* expected;
    };
    const Case cases[] = {
        {"main input", "doc.tex", "piped main text\n", "doc.tex out.rtf -rtf", "out.rtf",
         "piped main text"},
        {"included", "part.tex", "piped part\n", "main.tex out.rtf -rtf", "out.rtf", "piped part"},
        {"verbatim input", "code.txt", "piped code\n", "verb.tex out.rtf -rtf", "out.rtf",
         "piped code"},
        {"initialisation file", "pipe.ini", "\\piped [0]{expanded}\n",
         "ini.tex out.rtf -rtf -macros pipe.ini", "out.rtf", "expanded"},
        {"database", "refs.bib", "@book{k, title = {Piped title}}\n", "bib.tex out.rtf -rtf",
         "out.rtf", "Piped title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int trial = 0; trial < 4; ++trial) {
            ScratchDir dir;
            dir.write("main.tex", "a\n\\input{part.tex}\nb\n");
            dir.write("verb.tex", "a\n\\verbatiminput{code.txt}\nb\n");
            dir.write("ini.tex", "\\piped\n");
            dir.write("bib.tex", "\\cite{k}\\bibliography{refs}\n");
            ASSERT_EQ(mkfifo(dir.file(c.pipe).c_str(), 0600), 0);
            std::string script = "(timeout 20 sh -c 'printf %s \"$0\" > " + std::string(c.pipe) +
                                 "' " + shellQuoted(c.text) + " &); timeout 20 " +
                                 shellQuoted(QUILLON_BINARY) + " " + c.arguments;
            CommandOutcome outcome = runWithoutDisplay("sh -c " + shellQuoted(script), dir.path());
            EXPECT_EQ(outcome.status, 0);
            ASSERT_TRUE(dir.exists(c.result));
            EXPECT_NE(dir.read(c.result).find(c.expected), std::string::npos);
        }
    }
}
