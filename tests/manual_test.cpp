// The bundled manual is Quillon's largest real document: it must convert cleanly in every
// mode through the built program, with every reference, citation and link resolved.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program in a directory; the output is its standard error.
CommandOutcome runQuillonIn(const std::string& dir, const std::string& arguments) {
    return runWithoutDisplay(
        shellQuoted(QUILLON_BINARY) + " " + arguments + " 2>&1 >/dev/null", dir);
}

// A fresh copy of examples/ in its own directory for each conversion: the saved contents,
// reference and bibliography files of one mode must not feed another.
std::string copyOfExamples(const ScratchDir& scratch, const std::string& name) {
    std::string dir = scratch.file(name);
    fs::copy(fs::path(QUILLON_SOURCE_DIR) / "examples", dir, fs::copy_options::recursive);
    return dir;
}

// Reference-file lines whose printed text is still "??".
std::vector<std::string> unresolvedReferences(const std::string& refText) {
    std::vector<std::string> unresolved;
    std::istringstream lines(refText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string label, file, rest;
        fields >> label >> file;
        std::getline(fields >> std::ws, rest);
        if (rest == "??") unresolved.push_back(line);
    }
    return unresolved;
}

// Every HREF of every page names an existing file and, after "#", a NAME in that page.
std::vector<std::string> brokenLinks(const std::string& dir, std::size_t& linkCount) {
    std::map<std::string, std::string> pages;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".html")
            pages[entry.path().filename().string()] = readFile(entry.path().string());
    std::map<std::string, std::set<std::string>> anchors;
    static const std::regex nameRe("NAME=\"([^\"]*)\"");
    static const std::regex hrefRe("HREF=\"([^\"]*)\"");
    for (const auto& [page, text] : pages)
        for (std::sregex_iterator it(text.begin(), text.end(), nameRe), end; it != end; ++it)
            anchors[page].insert((*it)[1]);

    std::vector<std::string> broken;
    linkCount = 0;
    for (const auto& [page, text] : pages) {
        for (std::sregex_iterator it(text.begin(), text.end(), hrefRe), end; it != end; ++it) {
            ++linkCount;
            std::string href = (*it)[1];
            auto hash = href.find('#');
            std::string file = href.substr(0, hash);
            if (file.empty()) file = page;
            if (!fs::exists(fs::path(dir) / file)) {
                broken.push_back(page + ": " + href + " (no such file)");
            } else if (hash != std::string::npos && !anchors[file].count(href.substr(hash + 1))) {
                broken.push_back(page + ": " + href + " (no such anchor)");
            }
        }
    }
    return broken;
}

// Every WinHelp jump ({\v topic}) names a topic that some page declares (#{\footnote topic}).
std::vector<std::string> jumpsWithoutTopic(const std::string& rtf) {
    std::set<std::string> topics;
    static const std::regex topicRe(R"(#\{\\footnote ([^}]*)\})");
    for (std::sregex_iterator it(rtf.begin(), rtf.end(), topicRe), end; it != end; ++it)
        topics.insert((*it)[1]);
    std::vector<std::string> missing;
    static const std::regex jumpRe(R"(\{\\v ([^}]*)\})");
    for (std::sregex_iterator it(rtf.begin(), rtf.end(), jumpRe), end; it != end; ++it)
        if (!topics.count((*it)[1])) missing.push_back((*it)[1]);
    return missing;
}

// Every XLP link block (kind 13) has a line in the index that pairs it with a target.
std::vector<std::string> linksWithoutTarget(const std::string& xlp) {
    auto index = xlp.rfind("\\hyindex{");
    if (index == std::string::npos) return {"no index"};
    std::set<std::string> sources;
    std::istringstream lines(xlp.substr(index));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string source, target;
        if (fields >> source >> target) sources.insert(source);
    }
    std::vector<std::string> missing;
    static const std::regex linkRe(R"(\\hy-13\{([0-9]+)\})");
    for (std::sregex_iterator it(xlp.begin(), xlp.end(), linkRe), end; it != end; ++it)
        if (!sources.count((*it)[1])) missing.push_back((*it)[1]);
    return missing;
}

struct ManualMode {
    const char* name;
    const char* output;
    const char* switchText;
    const char* contentsHolder; // the file that \tableofcontents copies the contents into
    const char* picture;        // how the output shows the picture of the main window
};

void PrintTo(const ManualMode& mode, std::ostream* os) { *os << mode.name; }

class ManualConversion : public ::testing::TestWithParam<ManualMode> {};

} // namespace

TEST_P(ManualConversion, TwoRunsResolveEverything) {
    const ManualMode& mode = GetParam();
    ScratchDir scratch;
    std::string dir = copyOfExamples(scratch, mode.name);

    CommandOutcome out = runQuillonIn(
        dir, std::string("manual.tex ") + mode.output + " " + mode.switchText + " -twice");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output.find("Error:"), std::string::npos) << out.output;

    std::string base = fs::path(mode.output).stem().string();
    std::string refText = readFile(dir + "/" + base + ".ref");
    EXPECT_NE(refText.find("lamport ?? [1]\n"), std::string::npos) << refText;
    EXPECT_EQ(unresolvedReferences(refText), std::vector<std::string>{}) << refText;

    // The second run copied the first run's contents list in, and the list did not change.
    std::string contents = readFile(dir + "/" + base + ".con");
    ASSERT_FALSE(contents.empty());
    EXPECT_NE(readFile(dir + "/" + mode.contentsHolder).find(contents), std::string::npos);

    // Every \helpref found its label, in the way each form shows it.
    std::string switchText = mode.switchText;
    std::string output = readFile(dir + "/" + mode.output);
    if (switchText == "-rtf") {
        EXPECT_EQ(output.find(" (?\?)"), std::string::npos);
    } else if (switchText == "-winhelp") {
        EXPECT_EQ(jumpsWithoutTopic(output), std::vector<std::string>{});
    } else if (switchText == "-html") {
        std::size_t linkCount = 0;
        EXPECT_EQ(brokenLinks(dir, linkCount), std::vector<std::string>{});
        EXPECT_GT(linkCount, 0u);
    } else {
        EXPECT_EQ(linksWithoutTarget(output), std::vector<std::string>{});
    }

    // XLP has no pictures; every other form shows the main window's.
    if (mode.picture) {
        std::string shown = output;
        if (switchText == "-html")
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.path().extension() == ".html") shown += readFile(entry.path().string());
        EXPECT_NE(shown.find(mode.picture), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, ManualConversion,
    ::testing::Values(
        ManualMode{"LinearRtf", "manual.rtf", "-rtf", "manual.rtf", "{\\pict\\dibitmap"},
        ManualMode{"WinHelpRtf", "manual_help.rtf", "-winhelp", "manual_help.rtf", "{\\pict\\wbitmap"},
        ManualMode{"Html", "manual.html", "-html", "manual_contents.html",
                   "<IMG SRC=\"window.bmp\" ALT=\"Picture\">"},
        ManualMode{"Xlp", "manual.xlp", "-xlp", "manual.xlp", nullptr}),
    [](const ::testing::TestParamInfo<ManualMode>& mode) { return std::string(mode.param.name); });

namespace {

std::string officeProgram() {
    for (const char* name : {"soffice", "libreoffice"}) {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        for (std::string d; std::getline(dirs, d, ':');)
            if (!d.empty() && fs::exists(fs::path(d) / name)) return (fs::path(d) / name).string();
    }
    return {};
}

} // namespace

// The linear RTF of the manual, the form meant for word processors, opens in LibreOffice: it
// makes a PDF of it, and reads it as RTF rather than as plain text (whose words would include
// the control words). The WinHelp form is left out: it embeds its picture as \wbitmap, the
// help compiler's form, and LibreOffice refuses any document holding one.
TEST(ManualOffice, LinearRtfOpensInLibreOffice) {
    std::string office = officeProgram();
    if (office.empty())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/setup.sh installs it)";
    ScratchDir scratch;
    std::string dir = copyOfExamples(scratch, "manual");
    ASSERT_EQ(runQuillonIn(dir, "manual.tex manual.rtf -rtf -twice").status, 0);

    std::string profile = "-env:UserInstallation=file://" + scratch.file("profile");
    for (const char* format : {"pdf", "txt:Text"}) {
        std::string command = shellQuoted(office) + " " + shellQuoted(profile) +
                              " --headless --convert-to " + format + " --outdir " +
                              shellQuoted(scratch.file("office")) + " " +
                              shellQuoted(dir + "/manual.rtf") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string pdf = scratch.file("office/manual.pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_GT(fs::file_size(pdf), 0u);
    std::string text = scratch.read("office/manual.txt");
    for (const char* words : {"Quillon User Manual", "Chapter 7", "Figure 7.1: The main window",
                              "This is section 2.4.", "[1] Leslie Lamport."})
        EXPECT_NE(text.find(words), std::string::npos) << words;
    EXPECT_EQ(text.find("\\rtf1"), std::string::npos);
}
