// The main window and the display-side message boxes, under a virtual display.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "app/main_window.h"
#include "support/harness.h"

namespace {

void parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quillon");
    parseCommandLine(static_cast<int>(args.size()), args.data());
}

std::string text(const wxString& s) { return std::string(s.utf8_str()); }

// Answers every modal dialog without showing it, and remembers what it asked.
class DialogAnswers : public wxModalDialogHook {
public:
    explicit DialogAnswers(int answer) : answer_(answer) { Register(); }

    struct Asked {
        std::string title;
        std::string message;
        long style;
        bool fileDialog;
        std::string wildcard;
    };
    std::vector<Asked> asked;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            asked.push_back({text(box->GetTitle()), text(box->GetMessage()),
                             box->GetMessageDialogStyle(), false, {}});
        else if (auto* files = dynamic_cast<wxFileDialog*>(dialog))
            asked.push_back({text(files->GetMessage()), text(files->GetFilename()),
                             files->GetWindowStyle(), true, text(files->GetWildcard())});
        return answer_;
    }
    void Exit(wxDialog*) override {}

private:
    int answer_;
};

struct ChooserCall {
    std::string title, dir, file, ext, wildcard;
    std::string statusWhileAsked;
    bool menusEnabledWhileAsked;
};

class MainWindow : public testing::Test {
protected:
    void SetUp() override { resetForTest(); }

    void TearDown() override {
        if (auto* f = findFrame()) f->Destroy();
        wxTheApp->ProcessIdle();
        resetForTest();
    }

    static wxFrame* findFrame() {
        return static_cast<wxFrame*>(wxWindow::FindWindowByName("frame"));
    }

    wxFrame& build() {
        buildMainWindow();
        frame = findFrame();
        if (!frame) std::abort();
        textWindow = static_cast<wxTextCtrl*>(wxWindow::FindWindowByName("textWindow", frame));
        return *frame;
    }

    void command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    std::string shown() const { return text(textWindow->GetValue()); }
    std::string status(int field) const { return text(frame->GetStatusBar()->GetStatusText(field)); }
    bool menusEnabled() const {
        for (int i = 0; i < 4; ++i)
            if (!frame->GetMenuBar()->IsEnabledTop(i)) return false;
        return true;
    }

    // The window's own choosers stay, but the selector is answered from the list.
    void answerSelectors(std::vector<std::optional<std::string>> answers,
                         std::function<void()> whileAsked = {}) {
        answers_ = std::move(answers);
        FileChoosers choosers = fileChoosers();
        choosers.choose = [this, whileAsked](const std::string& title, const std::string& dir,
                                             const std::string& file, const std::string& ext,
                                             const std::string& wildcard) {
            calls.push_back({title, dir, file, ext, wildcard, status(0), menusEnabled()});
            if (whileAsked) whileAsked();
            std::optional<std::string> answer;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.erase(answers_.begin());
            }
            return answer;
        };
        setFileChoosers(choosers);
    }

    wxFrame* frame = nullptr;
    wxTextCtrl* textWindow = nullptr;
    std::vector<ChooserCall> calls;

private:
    std::vector<std::optional<std::string>> answers_;
};

constexpr const char* usage =
    "Usage: quillon [input] [output] [switches]\n\n"
    "where valid switches are\n"
    "    -interactive\n"
    "    -twice\n"
    "    -macros <filename>\n"
    "    -winhelp\n"
    "    -rtf\n"
    "    -html\n"
    "    -xlp\n\n";

} // namespace

TEST_F(MainWindow, FrameStatusLineAndUsage) {
    build();
    EXPECT_EQ(text(frame->GetTitle()), "Quillon");
    EXPECT_EQ(frame->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(frame->GetSize(), wxSize(400, 300));
    EXPECT_TRUE(frame->IsShown());
    wxStatusBar* line = frame->GetStatusBar();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(text(line->GetName()), "status_line");
    EXPECT_EQ(line->GetFieldsCount(), 2);
    EXPECT_EQ(status(1), "In linear RTF mode.");
    ASSERT_NE(textWindow, nullptr);
    EXPECT_TRUE(textWindow->IsMultiLine());
    std::string value = shown();
    auto firstLineEnd = value.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos);
    EXPECT_NE(value.substr(0, firstLineEnd).find("Quillon"), std::string::npos);
    EXPECT_EQ(value.substr(firstLineEnd), "\n\n" + std::string(usage));
}

TEST_F(MainWindow, MenusInOrderWithIdsAndHelp) {
    struct Item {
        int id;
        const char* label;
        const char* help;
    };
    const std::vector<std::pair<std::string, std::vector<Item>>> expected = {
        {"&File",
         {{2, "&Go", "Run converter"},
          {3, "Set &Input File", "Set the LaTeX input file"},
          {4, "Set &Output File", "Set the output file"},
          {5, "View &LaTeX File", "View the LaTeX input file"},
          {6, "View Output &File", "View output file"},
          {1, "&Exit", "Exit Quillon"}}},
        {"&Macros",
         {{8, "&Load Custom Macros", "Load custom LaTeX macro file"},
          {7, "View &Custom Macros", "View custom LaTeX macros"}}},
        {"&Conversion Mode",
         {{9, "Output linear &RTF", "Wordprocessor-compatible RTF"},
          {10, "Output &WinHelp RTF", "WinHelp-compatible RTF"},
          {11, "Output &HTML", "HTML World Wide Web hypertext file"},
          {12, "Output &XLP", "wxHelp hypertext help file"}}},
        {"&Help", {{13, "&Help", "Quillon Contents Page"}, {14, "&About Quillon", "About Quillon"}}},
    };
    build();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(text(bar->GetMenuLabel(m)), expected[m].first);
        const wxMenuItemList& items = bar->GetMenu(m)->GetMenuItems();
        ASSERT_EQ(items.size(), expected[m].second.size()) << expected[m].first;
        std::size_t i = 0;
        for (const wxMenuItem* item : items) {
            const Item& want = expected[m].second[i++];
            EXPECT_EQ(item->GetId(), want.id);
            EXPECT_EQ(text(item->GetItemLabel()), want.label);
            EXPECT_EQ(text(item->GetHelp()), want.help);
            EXPECT_EQ(item->GetKind(), wxITEM_NORMAL) << want.label;
        }
    }
}

TEST_F(MainWindow, StartModeShownInStatusLine) {
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{}, "In linear RTF mode."},
        {{"-winhelp", "-interactive"}, "In WinHelp RTF mode."},
        {{"-html"}, "In HTML mode."},
        {{"-xlp"}, "In XLP mode."},
    };
    for (const auto& [args, want] : cases) {
        resetForTest();
        parse(args);
        ASSERT_TRUE(options.interactiveMode);
        build();
        EXPECT_EQ(status(1), want);
        frame->Destroy();
        wxTheApp->ProcessIdle();
        EXPECT_EQ(findFrame(), nullptr);
    }
}

TEST_F(MainWindow, ModeCommandsForgetBothNamesAndShowMode) {
    struct Case {
        int id;
        ConversionMode mode;
        bool winHelp;
        const char* status;
    };
    const Case cases[] = {
        {10, ConversionMode::Rtf, true, "In WinHelp RTF mode."},
        {11, ConversionMode::Html, true, "In HTML mode."},
        {12, ConversionMode::Xlp, true, "In XLP mode."},
        {9, ConversionMode::Rtf, false, "In linear RTF mode."},
    };
    build();
    for (const Case& c : cases) {
        options.inputFileName = "doc.tex";
        options.outputFileName = "doc.out";
        command(c.id);
        EXPECT_EQ(options.conversionMode, c.mode) << c.id;
        EXPECT_EQ(options.winHelp, c.winHelp) << c.id;
        EXPECT_FALSE(options.inputFileName) << c.id;
        EXPECT_FALSE(options.outputFileName) << c.id;
        EXPECT_EQ(status(1), c.status);
    }
    answerSelectors({});
    command(2);
    ASSERT_EQ(calls.size(), 2u) << "the next Go asks again";
    EXPECT_EQ(calls[0].title, "Choose LaTeX input file");
    EXPECT_EQ(calls[1].title, "Choose output file");
}

TEST_F(MainWindow, GoOnePassThenTwo) {
    ScratchDir dir;
    dir.write("doc.tex", "Hello.\n");
    build();
    answerSelectors({dir.file("doc.tex"), dir.file("doc.rtf")});
    command(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, "Choose LaTeX input file");
    EXPECT_EQ(calls[0].ext, "tex");
    EXPECT_EQ(calls[0].wildcard, "*.tex");
    EXPECT_EQ(calls[1].title, "Choose output file");
    EXPECT_EQ(calls[1].dir, dir.path());
    EXPECT_EQ(calls[1].ext, "rtf");
    EXPECT_EQ(calls[1].wildcard, "*.rtf");
    for (const ChooserCall& call : calls) {
        EXPECT_EQ(call.statusWhileAsked, "Working, pass 1...");
        EXPECT_FALSE(call.menusEnabledWhileAsked);
    }
    const std::string onePass = shown();
    EXPECT_EQ(onePass.rfind("Reading LaTeX file...\n", 0), 0u) << onePass;
    EXPECT_TRUE(onePass.ends_with("\nFinished.\n")) << onePass;
    EXPECT_EQ(status(0), "Done, 1 pass.");
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [doc.tex]");
    EXPECT_TRUE(menusEnabled());
    EXPECT_TRUE(dir.exists("doc.rtf"));

    options.runTwice = true;
    command(2);
    EXPECT_EQ(calls.size(), 2u) << "the names are kept between runs";
    EXPECT_EQ(shown(), onePass + onePass) << "cleared once, then both passes";
    EXPECT_EQ(status(0), "Done, 2 passes.");
}

TEST_F(MainWindow, GoWithCancelledSelectorEndsSilently) {
    const std::vector<std::vector<std::optional<std::string>>> cases = {
        {std::nullopt, "doc.rtf"}, {"doc.tex", std::nullopt}, {}};
    for (const auto& answers : cases) {
        resetForTest();
        build();
        answerSelectors(answers);
        command(2);
        EXPECT_EQ(calls.size(), 2u) << "both selectors open, as the run asks for both names";
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(status(0), "Done, 1 pass.");
        EXPECT_TRUE(menusEnabled());
        frame->Destroy();
        wxTheApp->ProcessIdle();
        calls.clear();
    }
}

TEST_F(MainWindow, GoReportsErrorsInTextWindow) {
    ScratchDir dir;
    build();
    options.inputFileName = dir.file("missing.tex");
    options.outputFileName = dir.file("out.rtf");
    command(2);
    EXPECT_EQ(shown(), "Error: Cannot open input file! (" + dir.file("missing.tex") + ")\n");
    EXPECT_EQ(status(0), "Done, 1 pass.");
}

TEST_F(MainWindow, CommandsAndCloseWaitWhileGoRuns) {
    build();
    answerSelectors({std::nullopt}, [this] {
        command(11);
        command(2);
        EXPECT_FALSE(frame->Close());
    });
    command(2);
    EXPECT_EQ(calls.size(), 2u) << "no second Go inside the first";
    EXPECT_EQ(options.conversionMode, ConversionMode::Rtf);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(findFrame(), nullptr) << "the close asked for during Go happens after it";
}

TEST_F(MainWindow, SetFilesAskWithForce) {
    build();
    options.inputFileName = "old/a.tex";
    options.outputFileName = "old/a.rtf";
    answerSelectors({"new/doc.tex"});
    command(3);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dir, "old");
    EXPECT_EQ(calls[0].file, "a.tex");
    EXPECT_EQ(options.inputFileName, "new/doc.tex");
    EXPECT_FALSE(options.outputFileName);
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [doc.tex]");

    options.conversionMode = ConversionMode::Html;
    answerSelectors({"new/doc.html"});
    command(4);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].title, "Choose output file");
    EXPECT_EQ(calls[1].dir, "new");
    EXPECT_EQ(calls[1].ext, "html");
    EXPECT_EQ(calls[1].wildcard, "*.html");
    EXPECT_EQ(options.outputFileName, "new/doc.html");
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [doc.tex]");
}

TEST_F(MainWindow, SelectorsAreFileDialogs) {
    build();
    options.inputFileName = "doc.tex";
    DialogAnswers dialogs(wxID_CANCEL);
    command(3);
    command(4);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_TRUE(dialogs.asked[0].fileDialog);
    EXPECT_EQ(dialogs.asked[0].title, "Choose LaTeX input file");
    EXPECT_EQ(dialogs.asked[0].message, "doc.tex");
    EXPECT_EQ(dialogs.asked[0].wildcard, "*.tex");
    EXPECT_TRUE(dialogs.asked[0].style & wxFD_OPEN);
    EXPECT_EQ(dialogs.asked[1].title, "Choose output file");
    EXPECT_EQ(dialogs.asked[1].wildcard, "*.rtf");
    EXPECT_TRUE(dialogs.asked[1].style & wxFD_SAVE) << "the output file may not exist yet";
    EXPECT_EQ(options.inputFileName, "doc.tex") << "cancelling changes nothing";
}

TEST_F(MainWindow, ViewFilesReplaceTextAndTitle) {
    ScratchDir dir;
    dir.write("doc.tex", "\\section{A}\r\nb\n");
    dir.write("latin.tex", "caf\xe9\n");
    build();
    answerSelectors({std::nullopt});
    command(5);
    EXPECT_EQ(text(frame->GetTitle()), "Quillon") << "cancelled: nothing happens";
    EXPECT_NE(shown().find("Usage:"), std::string::npos);

    options.inputFileName = dir.file("doc.tex");
    command(5);
    EXPECT_EQ(shown(), "\\section{A}\nb\n");
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [doc.tex]");

    options.inputFileName = dir.file("latin.tex");
    command(5);
    EXPECT_EQ(shown(), "caf\xc3\xa9\n") << "Latin-1 text is shown, not dropped";

    options.inputFileName = dir.path();
    command(5);
    EXPECT_EQ(shown(), "caf\xc3\xa9\n") << "a directory is not a file to show";
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [latin.tex]");

    options.outputFileName = dir.file("not-yet.rtf");
    command(6);
    EXPECT_EQ(shown(), "caf\xc3\xa9\n");
    dir.write("out.rtf", "{\\rtf1 x}\n");
    options.outputFileName = dir.file("out.rtf");
    command(6);
    EXPECT_EQ(shown(), "{\\rtf1 x}\n");
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [out.rtf]");
}

TEST_F(MainWindow, LoadAndViewCustomMacros) {
    ScratchDir dir;
    dir.write("my.ini", "\\bfit [1] {\\bf{\\it #1}}\n\\nothing [0] {}\n");
    build();
    answerSelectors({std::nullopt});
    command(8);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, "Choose custom macro file");
    EXPECT_EQ(calls[0].dir, "");
    EXPECT_EQ(calls[0].file, "quillon.ini");
    EXPECT_EQ(calls[0].ext, "ini");
    EXPECT_EQ(calls[0].wildcard, "*.ini");
    EXPECT_EQ(shown(), "") << "cancelled: the text window stays cleared";

    answerSelectors({dir.file("my.ini")});
    command(8);
    EXPECT_EQ(options.macroFileName, dir.file("my.ini"));
    const std::string listing = "\\bfit[1]\n    {\\bf{\\it #1}}\n\\nothing[0]\n    {}\n";
    EXPECT_EQ(shown(), "Reading custom macros...\n" + listing);
    command(7);
    EXPECT_EQ(shown(), listing);

    answerSelectors({dir.file("missing.ini")});
    command(8);
    EXPECT_EQ(shown(), "Error: Cannot open custom macro file " + dir.file("missing.ini") + ".\n");
}

TEST_F(MainWindow, ViewCustomMacrosWithNoneLoaded) {
    build();
    command(7);
    EXPECT_EQ(shown(), "No custom macros loaded.\n\n");
}

TEST_F(MainWindow, HelpShowsManualContentsOrNamesMissingPage) {
    std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::path page = exeDir / "manual" / "html" / "manual_contents.html";
    std::filesystem::path installed =
        (exeDir / ".." / "share" / "doc" / "quillon" / "html" / "manual_contents.html")
            .lexically_normal();
    std::filesystem::remove_all(exeDir / "manual");
    build();
    command(13);
    EXPECT_EQ(shown().substr(shown().find("Error: ")),
              "Error: Cannot find the manual: neither " + page.string() + " nor " +
                  installed.string() + " exists.\n");

    std::filesystem::create_directories(page.parent_path());
    writeFile(page.string(), "<html><body><h1>Contents</h1></body></html>\n");
    command(13);
    auto* help = static_cast<wxFrame*>(wxWindow::FindWindowByName("helpFrame"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->IsShown());
    auto* html = dynamic_cast<wxHtmlWindow*>(help->GetChildren().front());
    ASSERT_NE(html, nullptr);
    EXPECT_NE(text(html->GetOpenedPage()).find("manual_contents.html"), std::string::npos);
    EXPECT_NE(text(html->ToText()).find("Contents"), std::string::npos);
    std::filesystem::remove_all(exeDir / "manual");
}

TEST_F(MainWindow, AboutBoxAndExit) {
    build();
    {
        DialogAnswers dialogs(wxID_OK);
        command(14);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].title, "About Quillon");
        const std::string head = "Quillon\nLaTeX to RTF, WinHelp, HTML and wxHelp Conversion\n\n";
        EXPECT_EQ(dialogs.asked[0].message.substr(0, head.size()), head);
        EXPECT_GT(dialogs.asked[0].message.size(), head.size()) << "a closing line";
        EXPECT_TRUE(dialogs.asked[0].style & wxOK);
    }
    command(0);
    command(15);
    EXPECT_NE(findFrame(), nullptr) << "ids outside 1 to 14 do nothing";
    command(1);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(findFrame(), nullptr);
}

TEST_F(MainWindow, CommandLineErrorsWaitForTextWindow) {
    holdMessages();
    parse({"-interactive", "-bogus"});
    build();
    const std::string tail = "    -xlp\n\nError: Invalid switch -bogus.\n\n";
    std::string value = shown();
    ASSERT_GE(value.size(), tail.size());
    EXPECT_EQ(value.substr(value.size() - tail.size()), tail);
}

TEST(DisplayBatch, ErrorAsksToContinue) {
    resetForTest();
    holdMessages();
    parse({"in.tex", "out.rtf", "-bogus"});
    DialogAnswers dialogs(wxID_YES);
    EXPECT_TRUE(dialogs.asked.empty()) << "held until the mode is known";
    installDisplayBatchSink();
    reportError("Cannot open input file!");
    reportInfo("Reading LaTeX file...");
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0].title, "Quillon error");
    EXPECT_EQ(dialogs.asked[0].message, "Invalid switch -bogus.\n\nContinue?");
    EXPECT_EQ(dialogs.asked[1].message, "Cannot open input file!\nContinue?");
    EXPECT_TRUE(dialogs.asked[1].style & wxYES_NO);
    resetForTest();
}

TEST(DisplayBatch, MissingOutputAskedInSelectorCancelEndsSilently) {
    resetForTest();
    ScratchDir dir;
    dir.write("in.tex", "Hello.\n");
    parse({"in.tex", "-html"});
    installDisplayBatchSink();
    DialogAnswers dialogs(wxID_CANCEL);
    EXPECT_FALSE(runConversion());
    ASSERT_EQ(dialogs.asked.size(), 1u) << "one selector and no message box";
    EXPECT_TRUE(dialogs.asked[0].fileDialog);
    EXPECT_EQ(dialogs.asked[0].title, "Choose output file");
    EXPECT_EQ(dialogs.asked[0].wildcard, "*.html");
    EXPECT_FALSE(options.outputFileName);
    EXPECT_FALSE(dir.exists("in.ref"));
    resetForTest();
}

TEST(DisplayBatchDeathTest, NoEndsTheProgram) {
    EXPECT_EXIT(
        {
            resetForTest();
            installDisplayBatchSink();
            DialogAnswers dialogs(wxID_NO);
            reportError("Cannot open input file!");
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Fatal error: exiting");
}

// A failed library assertion would open a modal box that nobody answers.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(text(file).c_str(), line)
        << "wx assertion in " << text(func) << ": " << text(cond) << " " << text(msg);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(failOnAssert);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!displayAvailable()) {
        std::fprintf(stderr, "No display: the main-window tests need one (run under xvfb-run).\n");
        return 77;
    }
    int status = RUN_ALL_TESTS();
    wxEntryCleanup();
    return status;
}
