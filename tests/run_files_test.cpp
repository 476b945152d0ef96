// What a run leaves in its folders: the previous conversion or the new one, each whole,
// whatever happens to the run (a full disk, a signal, a second run beside it, symbolic
// links in place of its files).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

struct Mode {
    const char* name;
    const char* output;
    std::vector<std::string> switches;
    // A file that the run stages before it reads the bibliography.
    const char* stagedEarly;
};

const Mode modes[] = {
    {"rtf", "out.rtf", {"-rtf"}, "out.rtf"},
    {"winhelp", "out.rtf", {"-winhelp"}, "out.con"},
    {"html", "out.html", {"-html"}, "out2.html"},
    {"xlp", "out.xlp", {"-xlp"}, "out.con"},
};

// Each chapter holds a paragraph of this many words.
std::string documentText(int chapters, int words, const std::string& bib = "refs") {
    std::string text = "\\documentstyle{report}\n\\begin{document}\n\\tableofcontents\n";
    for (int c = 1; c <= chapters; ++c) {
        text += "\\chapter{Chapter " + std::to_string(c) + "}\\label{ch" + std::to_string(c) + "}\n";
        text += "\\section{Part}\nSee \\ref{ch1} and \\cite{k" + std::to_string(c % 3) + "}.\n";
        for (int w = 0; w < words; ++w) text += "word" + std::to_string(w) + (w % 12 ? " " : "\n");
        text += "\n\n";
    }
    text += "\\bibliography{" + bib + "}\n\\end{document}\n";
    return text;
}

const char* const bibText = "@book{k0, author = {Ann}, title = {Zero}}\n"
                            "@book{k1, author = {Bo}, title = {One}}\n"
                            "@book{k2, author = {Cy}, title = {Two}}\n";

// Every regular file and symbolic link below dir with its contents (a link: "-> target").
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = readFile(entry.path().string());
    }
    return files;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> list;
    for (const auto& [name, text] : files) list.push_back(name);
    return list;
}

// The folder holds what it held before the run, byte for byte, but for the files a test
// wrote into it for this run.
void expectPreviousConversionKept(const std::string& dir, std::map<std::string, std::string> previous,
                                  std::initializer_list<std::string> writtenForTheRun) {
    auto after = snapshot(dir);
    for (const auto& name : writtenForTheRun) {
        after.erase(name);
        previous.erase(name);
    }
    EXPECT_EQ(names(after), names(previous));
    EXPECT_TRUE(after == previous);
}

struct Child {
    pid_t pid = -1;
    std::string errorsPath;
};

struct ChildLimits {
    // Largest file the child may write, in bytes; 0 for no limit.
    rlim_t fileSize = 0;
};

// Starts the program in dir with the given arguments, no display, TMPDIR set to tmp, the
// cleanup signals at their default action and standard error going to a file.
Child startQuillon(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& tmp, ChildLimits limits = {}) {
    Child child;
    child.errorsPath = tmp + "/../stderr-" + std::to_string(std::rand());
    child.pid = fork();
    if (child.pid != 0) return child;
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
    if (limits.fileSize) {
        // A full disk without privileges: writes beyond the limit fail instead of killing.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{limits.fileSize, limits.fileSize};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    int errors = ::open(child.errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errors >= 0) dup2(errors, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(QUILLON_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUILLON_BINARY, argv.data());
    _exit(127);
}

struct Ending {
    int exitStatus = -1; // -1: did not exit
    int signal = 0;      // the signal it died of
    std::string errors;
};

// A run that has not ended after a minute is stopped and counts as hung.
Ending waitFor(const Child& child) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            ADD_FAILURE() << "the run hung";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Ending end;
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    end.errors = readFile(child.errorsPath);
    fs::remove(child.errorsPath);
    return end;
}

std::vector<std::string> argsFor(const Mode& m, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"doc.tex", m.output};
    args.insert(args.end(), m.switches.begin(), m.switches.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A scratch folder holding the documents ("work") and an empty TMPDIR for the runs.
struct RunFolders {
    ScratchDir root;
    std::string work = root.file("work");
    std::string tmp = root.file("tmp");
    RunFolders() {
        fs::create_directory(work);
        fs::create_directory(tmp);
    }
    Ending convert(const Mode& m, std::vector<std::string> more = {}, ChildLimits limits = {}) {
        return waitFor(startQuillon(work, argsFor(m, std::move(more)), tmp, limits));
    }
};

bool anyTemporaryIn(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files)
        if (name.find(".quillon-") != std::string::npos) return true;
    return false;
}

} // namespace

// A full disk: each mode's run fails with the file named, exit 1, and every file of the
// previous conversion stays as it was, with no temporary file left beside them.
TEST(RunFiles, FullDiskFailsTheRunAndKeepsThePreviousConversion) {
    struct Case {
        const char* what;
        int chapters;
        int words;
        rlim_t limit;
    };
    // One large output; many small pages with a large contents list; a large reference
    // file beside small outputs.
    const Case cases[] = {
        {"large output", 3, 20000, 64 * 1024},
        {"many pages", 400, 5, 16 * 1024},
    };
    for (const Mode& m : modes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ", " + c.what);
            RunFolders f;
            writeFile(f.work + "/refs.bib", bibText);
            writeFile(f.work + "/doc.tex", documentText(c.chapters, 3));
            ASSERT_EQ(f.convert(m, {"-twice"}).exitStatus, 0);
            const auto previous = snapshot(f.work);

            writeFile(f.work + "/doc.tex", documentText(c.chapters, c.words));
            Ending end = f.convert(m, {"-twice"}, {c.limit});
            EXPECT_EQ(end.exitStatus, 1);
            EXPECT_NE(end.errors.find("Error: Cannot write file "), std::string::npos) << end.errors;
            expectPreviousConversionKept(f.work, previous, {"doc.tex"});
            EXPECT_TRUE(fs::is_empty(f.tmp)) << "working files left behind";
        }
    }
}

// A reference file too large for the disk fails the run although the output fitted.
TEST(RunFiles, ReferenceFileThatDoesNotFitFailsTheRun) {
    RunFolders f;
    std::string text;
    const std::string longLabel(2000, 'l');
    for (int i = 0; i < 40; ++i)
        text += "\\section{S}\\label{" + longLabel + std::to_string(i) + "}\nx\n";
    writeFile(f.work + "/doc.tex", text);
    writeFile(f.work + "/out.ref", "old ?? section 1\n");
    Ending end = f.convert(modes[0], {}, {48 * 1024});
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_EQ(end.errors, "Error: Cannot write file out.ref.\n");
    EXPECT_EQ(readFile(f.work + "/out.ref"), "old ?? section 1\n");
    EXPECT_FALSE(fs::exists(f.work + "/out.rtf"));
    EXPECT_FALSE(anyTemporaryIn(snapshot(f.work)));
}

// A signal in the middle of a run: the run's temporary files and its private folder go,
// the previous conversion stays whole, and the program dies of the signal. The run is
// caught while it waits to read a bibliography database that is a pipe, by which time
// it has staged its files.
TEST(RunFiles, SignalRemovesTheRunsFilesAndKeepsThePreviousConversion) {
    for (const Mode& m : modes) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(m.name) + " " + strsignal(sig));
            RunFolders f;
            writeFile(f.work + "/refs.bib", bibText);
            writeFile(f.work + "/doc.tex", documentText(4, 50));
            ASSERT_EQ(f.convert(m, {"-twice"}).exitStatus, 0);
            const auto previous = snapshot(f.work);

            writeFile(f.work + "/doc.tex", documentText(6, 80, "pipe.bib"));
            ASSERT_EQ(mkfifo((f.work + "/pipe.bib").c_str(), 0600), 0);
            Child child = startQuillon(f.work, argsFor(m), f.tmp);
            // The pipe's other end opens once the run has reached it, and holding it open
            // keeps the run waiting there.
            int writer = -1;
            for (int i = 0; i < 1000 && writer < 0; ++i) {
                writer = ::open((f.work + "/pipe.bib").c_str(), O_WRONLY | O_NONBLOCK);
                if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_GE(writer, 0) << "the run never reached the bibliography";
            bool staged = false;
            for (const auto& [name, text] : snapshot(f.work))
                if (name.starts_with(std::string(".") + m.stagedEarly + ".quillon-")) staged = true;
            EXPECT_TRUE(staged);
            EXPECT_FALSE(fs::is_empty(f.tmp));
            kill(child.pid, sig);
            Ending end = waitFor(child);
            ::close(writer);
            EXPECT_EQ(end.signal, sig);
            expectPreviousConversionKept(f.work, previous, {"doc.tex", "pipe.bib"});
            EXPECT_TRUE(fs::is_empty(f.tmp)) << "the private folder is left behind";
        }
    }
}

// Two runs into one folder at once never share a file: both succeed, and what they leave
// is what one run alone leaves.
TEST(RunFiles, ConcurrentRunsIntoOneFolderBothSucceedWhole) {
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        RunFolders alone;
        writeFile(alone.work + "/refs.bib", bibText);
        writeFile(alone.work + "/doc.tex", documentText(5, 40));
        ASSERT_EQ(alone.convert(m, {"-twice"}).exitStatus, 0);
        const auto expected = snapshot(alone.work);
        for (int pair = 0; pair < 10; ++pair) {
            RunFolders f;
            writeFile(f.work + "/refs.bib", bibText);
            writeFile(f.work + "/doc.tex", documentText(5, 40));
            Child first = startQuillon(f.work, argsFor(m, {"-twice"}), f.tmp);
            Child second = startQuillon(f.work, argsFor(m, {"-twice"}), f.tmp);
            Ending a = waitFor(first);
            Ending b = waitFor(second);
            EXPECT_EQ(a.exitStatus, 0) << a.errors;
            EXPECT_EQ(b.exitStatus, 0) << b.errors;
            EXPECT_EQ(a.errors + b.errors, "");
            EXPECT_TRUE(snapshot(f.work) == expected) << "pair " << pair;
            EXPECT_TRUE(fs::is_empty(f.tmp));
        }
    }
}

// A symbolic link in place of a file of the run is replaced by the new file, as a rename
// does; what it pointed to is never written through it.
TEST(RunFiles, SymbolicLinksAreReplacedNeverWrittenThrough) {
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        RunFolders f;
        writeFile(f.work + "/refs.bib", bibText);
        writeFile(f.work + "/doc.tex", documentText(3, 10));
        std::vector<std::string> links = {"out.con", "out.ref", "out.cn1", "doc.bb", "doc.bb1"};
        if (std::string(m.name) == "html")
            links.insert(links.end(), {"out1.html", "out_contents.html"});
        else
            links.push_back(m.output);
        auto victim = [&f](const std::string& link) { return f.root.file("victim-" + link); };
        for (const auto& link : links) {
            writeFile(victim(link), "precious");
            fs::create_symlink(victim(link), f.work + "/" + link);
        }
        Ending end = f.convert(m);
        EXPECT_EQ(end.exitStatus, 0) << end.errors;
        for (const auto& link : links) {
            SCOPED_TRACE(link);
            EXPECT_EQ(readFile(victim(link)), "precious");
            // The names the run no longer writes keep their links.
            bool unused = link == "out.cn1" || link == "doc.bb1";
            EXPECT_EQ(fs::is_symlink(f.work + "/" + link), unused);
        }
    }
}

// Every mode reports an output folder that is not there in the same words, naming the
// output the user gave, and writes nothing.
TEST(RunFiles, MissingOutputFolderIsOneMessageInEveryMode) {
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        RunFolders f;
        writeFile(f.work + "/doc.tex", documentText(2, 5));
        const std::string output = std::string("nodir/") + m.output;
        std::vector<std::string> args{"doc.tex", output};
        args.insert(args.end(), m.switches.begin(), m.switches.end());
        Ending end = waitFor(startQuillon(f.work, args, f.tmp));
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.errors, "Error: Cannot open output file! (" + output + ")\n");
        EXPECT_EQ(names(snapshot(f.work)), std::vector<std::string>{"doc.tex"});
        EXPECT_TRUE(fs::is_empty(f.tmp));
    }
}

// A file that a run replaces keeps the permissions it had; a new one gets the usual ones.
TEST(RunFiles, ReplacedFilesKeepTheirPermissions) {
    RunFolders f;
    writeFile(f.work + "/doc.tex", documentText(2, 5));
    const Mode& html = modes[2];
    ASSERT_EQ(f.convert(html).exitStatus, 0);
    const auto usual = fs::status(f.work + "/out2.html").permissions();
    const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    const fs::perms secret = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    ASSERT_NE(shared, usual);
    ASSERT_NE(secret, usual);
    fs::permissions(f.work + "/out1.html", shared);
    fs::permissions(f.work + "/out.ref", secret);
    ASSERT_EQ(f.convert(html).exitStatus, 0);
    EXPECT_EQ(fs::status(f.work + "/out1.html").permissions(), shared);
    EXPECT_EQ(fs::status(f.work + "/out.ref").permissions(), secret);
    EXPECT_EQ(fs::status(f.work + "/out2.html").permissions(), usual);
}
