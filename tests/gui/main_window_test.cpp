// The main window and the display-side message boxes, under a virtual display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <wx/dcclient.h>
#include <wx/timer.h>
#include <wx/button.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "app/main_window.h"
#include "support/harness.h"

// Last: the X headers define names such as None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Puts the program name in front, since parseCommandLine takes an argv-style array: {"-html"}
// arrives as two arguments with "quillon" at index 0. The list is taken by value, so the caller's
// copy stays as it was.
void parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quillon");
    parseCommandLine(static_cast<int>(args.size()), args.data());
}

// Comparisons in these tests are made on UTF-8 bytes, so toolkit strings pass through here first.
std::string text(const wxString& s) { return std::string(s.utf8_str()); }

// Answers every modal dialog without showing it, and remembers what it asked. A file
// dialog given a path answers as if the user had typed it.
class DialogAnswers : public wxModalDialogHook {
public:
    // Register adds the hook to the toolkit's global list and the base class destructor takes it
    // off again, so dialogs are answered just as long as this object lives. With an empty path a
    // file dialog gets nothing but the return code.
    explicit DialogAnswers(int answer, std::string path = {})
        : answer_(answer), path_(std::move(path)) {
        Register();
    }

    // For a message box, title and message are its caption and text, and wildcard stays empty. For
    // a file dialog, title holds the prompt and message the file name the program proposed.
    struct Asked {
        std::string title;
        std::string message;
        long style;
        bool fileDialog;
        std::string wildcard;
    };
    std::vector<Asked> asked;

protected:
    // The toolkit calls this before it shows a modal dialog. A result other than wxID_NONE becomes
    // the result of ShowModal and the dialog does not appear. A dialog of another class is
    // answered too, but leaves no entry in asked.
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            asked.push_back({text(box->GetTitle()), text(box->GetMessage()),
                             box->GetMessageDialogStyle(), false, {}});
        else if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
            asked.push_back({text(files->GetMessage()), text(files->GetFilename()),
                             files->GetWindowStyle(), true, text(files->GetWildcard())});
            // The entry above is made before the path is set, so it keeps the program's own
            // proposal and not the name typed here.
            if (!path_.empty()) {
                files->SetPath(wxString::FromUTF8(path_));
                // The toolkit's chooser takes the folder in the background.
                for (int i = 0; i < 20 && files->GetPath().empty(); ++i) {
                    // At most 20 rounds of 10 ms, 200 ms in all. If the path is still empty then,
                    // the answer is returned all the same.
                    wxMilliSleep(10);
                    // With true, a Yield inside another Yield returns quietly instead of raising a
                    // library assertion, which failOnAssert would turn into a test failure.
                    wxTheApp->Yield(true);
                }
            }
        }
        return answer_;
    }
    void Exit(wxDialog*) override {}

private:
    int answer_;
    std::string path_;
};

// One call of the replaced choose function: its five arguments, and what status field 0 and the
// menus showed at that moment. idleWhileAsked is false when the question comes in the middle of a
// run.
struct ChooserCall {
    std::string title, dir, file, ext, wildcard;
    std::string statusWhileAsked;
    bool idleWhileAsked;
};

// Fixture for tests that work the window by its menu ids. build() creates the window and finds its
// parts by name, command() sends a menu event, and shown() and status() read what came of it. The
// conversion options are global, so resetForTest runs before and after each test.
class MainWindow : public testing::Test {
protected:
    void SetUp() override { resetForTest(); }

    // Looks the frame up again instead of using the member, because the test may have closed the
    // window already. Destroy merely queues a top-level window for deletion; ProcessIdle carries
    // it out, so the next test's lookup by name cannot find the old frame.
    void TearDown() override {
        if (auto* f = findFrame()) f->Destroy();
        wxTheApp->ProcessIdle();
        resetForTest();
    }

    static wxFrame* findFrame() {
        return static_cast<wxFrame*>(wxWindow::FindWindowByName("frame"));
    }

    // Has to run before command, shown or status, which use the two pointers set here. A missing
    // frame aborts the process, because the function must return a reference and the ASSERT macros
    // work only in functions returning void.
    wxFrame& build() {
        buildMainWindow();
        frame = findFrame();
        if (!frame) std::abort();
        textWindow = static_cast<wxTextCtrl*>(wxWindow::FindWindowByName("textWindow", frame));
        return *frame;
    }

    // The event is handled before this returns, which for id 2 means the whole conversion. It goes
    // straight to the frame's handler, so a disabled menu item does not hold it back; that lets
    // tests try commands during a run, and ids that no menu has.
    void command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    std::string shown() const { return text(textWindow->GetValue()); }
    // Field 0 shows progress, 1 the conversion mode and 2 the number of passes.
    std::string status(int field) const { return text(frame->GetStatusBar()->GetStatusText(field)); }
    // Every command but Stop offered, as between runs; during Go only Stop is.
    bool idle() const {
        wxMenuBar* bar = frame->GetMenuBar();
        // The comparison with 16 gives the wanted state, enabled for 1 to 15 and disabled for 16,
        // and the first item that differs settles the result.
        for (int id = 1; id <= 16; ++id)
            if (bar->IsEnabled(id) != (id != 16)) return false;
        return true;
    }
    // This is not the opposite of idle(): when the items are in a mixture of states, both return
    // false.
    bool running() const {
        wxMenuBar* bar = frame->GetMenuBar();
        for (int id = 1; id <= 16; ++id)
            if (bar->IsEnabled(id) != (id == 16)) return false;
        return true;
    }

    // The window's own choosers stay, but the selector is answered from the list.
    void answerSelectors(std::vector<std::optional<std::string>> answers,
                         std::function<void()> whileAsked = {}) {
        // Replaces the answers still waiting but leaves calls alone, so the indexes run on when a
        // test calls this twice: in SetFilesAskWithForce the question after the second call is
        // calls[1].
        answers_ = std::move(answers);
        FileChoosers choosers = fileChoosers();
        // The function outlives this call, so whileAsked is copied into it, while the answers are
        // reached through the fixture.
        choosers.choose = [this, whileAsked](const std::string& title, const std::string& dir,
                                             const std::string& file, const std::string& ext,
                                             const std::string& wildcard) {
            // Recorded before whileAsked runs, so the status and the menu state are those of the
            // moment the question came, whatever the callback does afterwards.
            calls.push_back({title, dir, file, ext, wildcard, status(0), idle()});
            if (whileAsked) whileAsked();
            // An empty optional stands for a cancelled selector. Once the list has run out,
            // further questions are cancelled as well, so answerSelectors({}) cancels them all.
            std::optional<std::string> answer;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.erase(answers_.begin());
            }
            return answer;
        };
        setFileChoosers(choosers);
    }

    // Both pointers are set by build() and not cleared when the window is destroyed, so tests ask
    // findFrame() whether it still exists.
    wxFrame* frame = nullptr;
    wxTextCtrl* textWindow = nullptr;
    std::vector<ChooserCall> calls;

private:
    std::vector<std::optional<std::string>> answers_;
};

// The usage text as the window shows it, blank lines included. FrameStatusLineAndUsage compares it
// whole, and CommandLineErrorsWaitForTextWindow repeats its last line, so a new switch has to be
// entered here and may concern both.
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
    EXPECT_GE(frame->GetSize().x, 400) << "as wide as the status line needs";
    EXPECT_EQ(frame->GetSize().y, 300);
    EXPECT_TRUE(frame->IsShown());
    wxStatusBar* line = frame->GetStatusBar();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(text(line->GetName()), "status_line");
    EXPECT_EQ(line->GetFieldsCount(), 3);
    EXPECT_EQ(status(1), "In linear RTF mode.");
    EXPECT_EQ(status(2), "Two passes");
    // Each field shows the longest of its texts whole.
    const std::vector<std::pair<int, std::vector<const char*>>> fieldTexts = {
        {0, {"Run converter", "HTML World Wide Web hypertext file", "Load custom LaTeX macro file",
             "Wordprocessor-compatible RTF", "Working, pass 2... converting 100%"}},
        {1, {"In linear RTF mode.", "In WinHelp RTF mode."}},
        {2, {"Two passes", "One pass"}}};
    // Each text is measured in the status bar's own font, and the field has to be strictly wider,
    // or the end of the text would be cut off. The list for field 0 holds menu help lines as well
    // as progress texts.
    for (const auto& [field, texts] : fieldTexts) {
        wxRect rect;
        ASSERT_TRUE(line->GetFieldRect(field, rect));
        for (const char* t : texts) EXPECT_GT(rect.width, line->GetTextExtent(t).x) << t;
    }
    ASSERT_NE(textWindow, nullptr);
    EXPECT_TRUE(textWindow->IsMultiLine());
    EXPECT_FALSE(textWindow->IsEditable());
    EXPECT_EQ(textWindow->GetInsertionPoint(), 0) << "the welcome line is what shows first";
    std::string value = shown();
    // Splits the text at the first newline. The welcome line just has to contain the program's
    // name, while everything from that newline on is compared exactly: an empty line, then the
    // usage.
    auto firstLineEnd = value.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos);
    EXPECT_NE(value.substr(0, firstLineEnd).find("Quillon"), std::string::npos);
    EXPECT_EQ(value.substr(firstLineEnd), "\n\n" + std::string(usage));
}

// The toolkit's diagnostics ("Gtk-CRITICAL", "Gtk-WARNING") would reach the user's terminal.
TEST_F(MainWindow, StartAndLayoutPrintNothingOnTheTerminal) {
    ScratchDir dir;
    // What the toolkit prints goes to file descriptor 2, so the descriptor itself is redirected
    // and not a C++ stream. The flush keeps earlier text out of the captured file.
    std::fflush(stderr);
    // Kept so that descriptor 2 can be put back; failures reported after that reach the terminal
    // again.
    int saved = dup(2);
    int capture = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    build();
    // Five rounds with 20 ms each, about 100 ms, give the first layout time to happen while the
    // output is still captured.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(20);
    }
    // The window starts at least 400 wide and 300 high, so these two sizes make the layout shrink
    // below that and then grow beyond it.
    frame->SetSize(wxSize(200, 120));
    frame->SetSize(wxSize(700, 400));
    wxTheApp->Yield(true);
    // Flushed before descriptor 2 is restored, so that text still in the buffer lands in the file
    // and not on the terminal.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(capture);
    EXPECT_EQ(dir.read("stderr"), "");
}

TEST_F(MainWindow, MenusInOrderWithIdsAndHelp) {
    struct Item {
        int id;
        const char* label;
        const char* help;
    };
    // Menus and items are compared by position, so moving an entry fails the test even if its id
    // stays the same. The ids cover 1 to 16 without a gap, which idle() and running() rely on in
    // their loops.
    const std::vector<std::pair<std::string, std::vector<Item>>> expected = {
        {"&File",
         {{2, "&Go", "Run converter"},
          {16, "&Stop\tEsc", "Stop the conversion"},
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
          {12, "Output &XLP", "wxHelp hypertext help file"},
          {15, "&Two passes", "Resolve contents and references"}}},
        {"&Help", {{13, "&Help", "Quillon Contents Page"}, {14, "&About Quillon", "About Quillon"}}},
    };
    build();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(text(bar->GetMenuLabel(m)), expected[m].first);
        const wxMenuItemList& items = bar->GetMenu(m)->GetMenuItems();
        // Has to stop the test on a mismatch, because the loop below indexes the expected items by
        // i and would read past their end if the menu had more.
        ASSERT_EQ(items.size(), expected[m].second.size()) << expected[m].first;
        std::size_t i = 0;
        for (const wxMenuItem* item : items) {
            const Item& want = expected[m].second[i++];
            EXPECT_EQ(item->GetId(), want.id);
            // GetItemLabel returns the raw label with the mnemonic mark and, after a tab, the
            // shortcut key, so "&Stop\tEsc" checks both as well.
            EXPECT_EQ(text(item->GetItemLabel()), want.label);
            EXPECT_EQ(text(item->GetHelp()), want.help);
            // The four mode commands are plain items without a mark, so the current mode is told
            // by the status line. The two-pass item is the one check item.
            EXPECT_EQ(item->GetKind(), want.id == 15 ? wxITEM_CHECK : wxITEM_NORMAL) << want.label;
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
        // Each case starts from reset options, so the mode that shows comes from its own arguments
        // and not from the case before.
        resetForTest();
        parse(args);
        // Interactive mode is expected in all four cases, though just the second one asks for it
        // by switch; none of them names a file.
        ASSERT_TRUE(options.interactiveMode);
        build();
        EXPECT_EQ(status(1), want);
        EXPECT_TRUE(frame->GetMenuBar()->IsChecked(15)) << "two passes unless asked otherwise";
        EXPECT_TRUE(idle());
        // The old window must be gone before the next round builds another under the same name, or
        // findFrame could return the wrong one.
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
    // winHelp is expected to be true after 10, 11 and 12 and false after 9. With 9 last, the
    // change from true back to false is tested too.
    const Case cases[] = {
        {10, ConversionMode::Rtf, true, "In WinHelp RTF mode."},
        {11, ConversionMode::Html, true, "In HTML mode."},
        {12, ConversionMode::Xlp, true, "In XLP mode."},
        {9, ConversionMode::Rtf, false, "In linear RTF mode."},
    };
    build();
    for (const Case& c : cases) {
        // Set again in each round, since the command before has cleared both names; without this
        // the two checks for empty names would pass whatever the command did.
        options.inputFileName = "doc.tex";
        options.outputFileName = "doc.out";
        command(c.id);
        EXPECT_EQ(options.conversionMode, c.mode) << c.id;
        EXPECT_EQ(options.winHelp, c.winHelp) << c.id;
        EXPECT_FALSE(options.inputFileName) << c.id;
        EXPECT_FALSE(options.outputFileName) << c.id;
        EXPECT_EQ(status(1), c.status);
    }
    // With no answers both questions are cancelled, so Go runs just far enough to show that it
    // asks for both names.
    answerSelectors({});
    command(2);
    ASSERT_EQ(calls.size(), 2u) << "the next Go asks again";
    EXPECT_EQ(calls[0].title, "Choose LaTeX input file");
    EXPECT_EQ(calls[1].title, "Choose output file");
}

TEST_F(MainWindow, GoTwoPassesUnlessUnchecked) {
    ScratchDir dir;
    // The contents list stands before the chapter it has to name, so the first pass meets it too
    // early and the second one fills it. The reference turns into the chapter number, so the last
    // line comes out as "See 1."
    dir.write("doc.tex", "\\tableofcontents\n\\chapter{Intro}\\label{intro}\nSee \\ref{intro}.\n");
    build();
    answerSelectors({dir.file("doc.tex"), dir.file("doc.rtf")});
    command(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, "Choose LaTeX input file");
    EXPECT_EQ(calls[0].ext, "tex");
    EXPECT_EQ(calls[0].wildcard, "*.tex");
    EXPECT_EQ(calls[1].title, "Choose output file");
    // The output selector opens in the folder of the input file chosen a moment before, although
    // no output name was set.
    EXPECT_EQ(calls[1].dir, dir.path());
    EXPECT_EQ(calls[1].ext, "rtf");
    EXPECT_EQ(calls[1].wildcard, "*.rtf");
    // Both questions come after the run has begun, when the status line and the menus already show
    // work in progress.
    for (const ChooserCall& call : calls) {
        EXPECT_EQ(call.statusWhileAsked, "Working, pass 1...");
        EXPECT_FALSE(call.idleWhileAsked);
    }
    const std::string twoPasses = shown();
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means that the
    // text begins with this line.
    EXPECT_EQ(twoPasses.rfind("Reading LaTeX file...\n", 0), 0u) << twoPasses;
    EXPECT_TRUE(twoPasses.ends_with("\nFinished.\n")) << twoPasses;
    EXPECT_EQ(status(0), "Done, 2 passes.");
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [doc.tex]");
    EXPECT_TRUE(idle());
    const std::string rtf = dir.read("doc.rtf");
    EXPECT_EQ(rtf.find("Run again"), std::string::npos) << "the second pass filled the contents";
    EXPECT_NE(rtf.find("See 1."), std::string::npos) << rtf;

    // The same event is sent here and again at the end of the test, and gives off and then on. The
    // handler therefore has to flip the current setting, and must bring the check mark, the option
    // and status field 2 along with it.
    command(15);
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(15));
    EXPECT_FALSE(options.runTwice);
    EXPECT_EQ(status(2), "One pass");
    command(2);
    EXPECT_EQ(calls.size(), 2u) << "the names are kept between runs";
    const std::string onePass = shown();
    EXPECT_EQ(onePass.rfind("Reading LaTeX file...\n", 0), 0u) << onePass;
    // The search starts at index 1 to step over the line that opens the text; another "Reading"
    // would mean that the file was read again.
    EXPECT_EQ(onePass.find("Reading", 1), std::string::npos) << "one pass: " << onePass;
    EXPECT_TRUE(onePass.ends_with("\nFinished.\n")) << onePass;
    EXPECT_EQ(status(0), "Done, 1 pass.");
    command(15);
    EXPECT_TRUE(options.runTwice);
    EXPECT_EQ(status(2), "Two passes");
}

TEST_F(MainWindow, GoWithCancelledSelectorEndsSilently) {
    // The cases are a cancelled input, a cancelled output and both cancelled, the last through an
    // empty list of answers.
    const std::vector<std::vector<std::optional<std::string>>> cases = {
        {std::nullopt, "doc.rtf"}, {"doc.tex", std::nullopt}, {}};
    for (const auto& answers : cases) {
        resetForTest();
        build();
        answerSelectors(answers);
        command(2);
        EXPECT_EQ(calls.size(), 2u)
            << "both selectors open, as the run asks for both names, and only for the first pass";
        EXPECT_EQ(shown(), "");
        // The number in the status line is that of the passes asked for, so it says 2 here
        // although nothing was converted.
        EXPECT_EQ(status(0), "Done, 2 passes.");
        EXPECT_TRUE(idle());
        frame->Destroy();
        wxTheApp->ProcessIdle();
        // calls gathers questions for the whole test, so it is emptied to let the next round
        // expect 2 again.
        calls.clear();
    }
}

TEST_F(MainWindow, GoReportsErrorsInTextWindow) {
    ScratchDir dir;
    build();
    // With both names set beforehand no selector opens, and the error message is the whole text of
    // the window.
    options.inputFileName = dir.file("missing.tex");
    options.outputFileName = dir.file("out.rtf");
    command(2);
    EXPECT_EQ(shown(), "Error: Cannot open input file! (" + dir.file("missing.tex") + ")\n")
        << "a failed first pass is not repeated";
    EXPECT_EQ(status(0), "Done, 2 passes.");
}

TEST_F(MainWindow, CommandsAndCloseWaitWhileGoRuns) {
    build();
    // Runs inside each of the two questions, in the middle of Go. The mode change and the inner Go
    // must have no effect: an inner run would ask questions of its own and push the count above 2.
    // Close returns false because the frame refuses it for now.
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

// A long run keeps the window alive: other windows repaint, the status line shows how much
// of the document has been walked, and Stop or closing the window ends the run early,
// leaving the output of the run before.
TEST_F(MainWindow, LongRunRepaintsShowsProgressAndStops) {
    ScratchDir dir;
    std::string document;
    // With 40000 sections a pass lasts long enough for the 1 ms timer to fire during it. The last
    // section is "Part 39999", which is looked up in the output to show that the run reached the
    // end.
    for (int i = 0; i < 40000; ++i)
        document += "\\section{Part " + std::to_string(i) + "}\nSome {\\bf bold} and {\\it italic} words.\n\n";
    dir.write("big.tex", document);
    build();
    options.inputFileName = dir.file("big.tex");
    options.outputFileName = dir.file("big.rtf");

    // A window of the library's own drawing, whose paint events the test can count.
    auto* other = new wxFrame(nullptr, wxID_ANY, "probe", wxPoint(500, 0), wxSize(100, 100),
                              wxDEFAULT_FRAME_STYLE, "probe");
    // Being a child of other, the probe is deleted along with it, so destroying other at the end
    // is enough.
    auto* probe = new wxWindow(other, wxID_ANY);
    other->Show();
    int paintsWhileRunning = 0;
    probe->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        // A paint handler has to create a wxPaintDC even if it draws nothing; on some platforms
        // the area would otherwise stay marked for repainting and the events would not stop.
        wxPaintDC dc(probe);
        // findFrame comes first because running() goes through the frame pointer, which is no
        // longer valid once the window has been destroyed. The timer handler below keeps the same
        // order.
        if (findFrame() && running()) ++paintsWhileRunning;
    });
    std::vector<std::string> statuses;
    // An action for the middle of a run. It is carried out at the first tick that sees a
    // percentage in the status line, so the run is under way by then.
    std::function<void()> onTick;
    wxTimer timer;
    // Ticks can arrive during Go because the run lets events through. Each one notes the status
    // text and asks the probe to repaint, which is what paintsWhileRunning then counts.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!findFrame() || !running()) return;
        statuses.push_back(status(0));
        probe->Refresh();
        // exchange empties onTick before the action is called, so a tick that arrives during the
        // action finds nothing to do and the action happens once. An empty onTick later tells that
        // it was carried out.
        if (onTick && statuses.back().ends_with("%")) std::exchange(onTick, nullptr)();
    });
    timer.Start(1);

    command(2);
    EXPECT_EQ(status(0), "Done, 2 passes.");
    EXPECT_GT(paintsWhileRunning, 0);
    // Tells whether some recorded status had this beginning and ended in a percentage, such as
    // "Working, pass 2... converting 100%".
    auto seen = [&](const std::string& head) {
        return std::any_of(statuses.begin(), statuses.end(), [&](const std::string& s) {
            return s.rfind(head, 0) == 0 && s.ends_with("%");
        });
    };
    EXPECT_TRUE(seen("Working, pass 1... ")) << statuses.size();
    EXPECT_TRUE(seen("Working, pass 2... ")) << statuses.size();
    // Kept for comparison: the two runs that follow are ended early and must leave the file as it
    // is now.
    const std::string finished = dir.read("big.rtf");
    ASSERT_NE(finished.find("Part 39999"), std::string::npos);

    // The extra section would change the output of a complete run, so finding the file equal to
    // finished below shows that the stopped run did not replace it.
    dir.write("big.tex", document + "\\section{One more}\n");
    statuses.clear();
    onTick = [&] { command(16); };
    command(2);
    EXPECT_EQ(status(0), "Stopped.");
    EXPECT_TRUE(shown().ends_with("Sorry, unsuccessful.\nStopped.\n")) << shown();
    EXPECT_EQ(shown().find("Finished."), std::string::npos);
    EXPECT_TRUE(idle());
    // A plain truth check, since EXPECT_EQ would print both texts on a mismatch, each with 40000
    // sections.
    EXPECT_TRUE(dir.read("big.rtf") == finished) << "the output of the run before stays whole";

    onTick = [&] { EXPECT_FALSE(frame->Close()) << "closing waits for the run to stop"; };
    statuses.clear();
    command(2);
    // An empty onTick proves that a tick came and the close was tried while the run was going on;
    // the checks below mean little without that.
    EXPECT_FALSE(onTick);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(findFrame(), nullptr) << "the window closes once the run has stopped";
    EXPECT_TRUE(dir.read("big.rtf") == finished);
    // Stopped before other is destroyed, because the tick handler calls Refresh on its child.
    timer.Stop();
    other->Destroy();
}

TEST_F(MainWindow, SetFilesAskWithForce) {
    build();
    // Both names are set already, yet commands 3 and 4 ask all the same. The old name is split to
    // make the proposal: "old/a.tex" gives the folder "old" and the file "a.tex".
    options.inputFileName = "old/a.tex";
    options.outputFileName = "old/a.rtf";
    answerSelectors({"new/doc.tex"});
    command(3);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dir, "old");
    EXPECT_EQ(calls[0].file, "a.tex");
    EXPECT_EQ(options.inputFileName, "new/doc.tex");
    // A new input file drops the output name, so a later run cannot write the new document over
    // old/a.rtf.
    EXPECT_FALSE(options.outputFileName);
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [doc.tex]");

    // Set directly and not by command 11, which would also clear the input name that the proposed
    // folder "new" is taken from.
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
    // answerSelectors is not called here, so the commands open real file dialogs, which the hook
    // records and cancels.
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

TEST_F(MainWindow, SaveDialogAddsTheModesExtensionToANameWithout) {
    ScratchDir dir;
    struct Case {
        int mode;
        const char* typed;
        const char* kept;
    };
    // An extension is added where the last part of the path has none. The dot that starts
    // ".guiout" marks a hidden name and the dot in "v1.2" belongs to the folder, so both get
    // ".rtf", while "guiout.doc" stays as typed.
    const Case cases[] = {
        {9, "guiout", "guiout.rtf"},       {11, "guiout", "guiout.html"},
        {12, "guiout", "guiout.xlp"},      {9, "guiout.doc", "guiout.doc"},
        {9, ".guiout", ".guiout.rtf"},     {9, "v1.2/guiout", "v1.2/guiout.rtf"},
    };
    build();
    std::filesystem::create_directories(dir.file("v1.2"));
    for (const Case& c : cases) {
        // The mode command also clears the output name, so the name checked below can come from
        // nowhere but this round's dialog.
        command(c.mode);
        // Each case needs a hook of its own: it carries the path to be typed, and its list starts
        // empty, so the count is 1 in every round.
        DialogAnswers dialogs(wxID_OK, dir.file(c.typed));
        command(4);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(options.outputFileName, dir.file(c.kept)) << c.typed;
    }
    dir.write("doc", "Hello.\n");
    DialogAnswers dialogs(wxID_OK, dir.file("doc"));
    command(3);
    EXPECT_EQ(options.inputFileName, dir.file("doc")) << "an input name is taken as it is";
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
    // The first line of the file ends in a carriage return and a line feed; the window shows just
    // the line feed.
    EXPECT_EQ(shown(), "\\section{A}\nb\n");
    EXPECT_EQ(text(frame->GetTitle()), "Quillon [doc.tex]");

    options.inputFileName = dir.file("latin.tex");
    command(5);
    // The byte E9 before a newline is not valid UTF-8. Read as Latin-1 it is an accented e, which
    // becomes the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(shown(), "caf\xc3\xa9\n") << "Latin-1 text is shown, not dropped";

    // A path that cannot be shown leaves both text and title of the last good file in place, hence
    // latin.tex again. The output file that does not exist yet behaves the same way below.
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
    // Loading clears the window before it asks, unlike viewing the input file, where the usage
    // text is still there after a cancelled selector.
    EXPECT_EQ(shown(), "") << "cancelled: the text window stays cleared";

    answerSelectors({dir.file("my.ini")});
    command(8);
    EXPECT_EQ(options.macroFileName, dir.file("my.ini"));
    // The listing is laid out anew and not copied from the file: the space before the argument
    // count goes and the body moves to an indented line of its own. Loading puts a heading above
    // it; command 7 shows the listing alone.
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
    // /proc/self/exe leads to the test program, so the manual is expected beside it in
    // manual/html, or else in the share folder one level up.
    std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::path html = exeDir / "manual" / "html";
    std::filesystem::path page = html / "manual_contents.html";
    // lexically_normal removes the ".." from the path, since the message below names the folder in
    // its short form.
    std::filesystem::path installed =
        (exeDir / ".." / "share" / "doc" / "quillon" / "html" / "manual_contents.html")
            .lexically_normal();
    // Clears what an earlier run may have left when it ended before its own cleanup; the first
    // half of the test needs the page to be missing.
    std::filesystem::remove_all(exeDir / "manual");
    build();
    command(13);
    // Compares from "Error: " to the end, so the text above the message does not matter.
    EXPECT_EQ(shown().substr(shown().find("Error: ")),
              "Error: Cannot find the manual: neither " + page.string() + " nor " +
                  installed.string() + " exists.\n");

    // The pages are written while the window is open, so the next Help command has to look for the
    // file again and must not go by the failure before.
    std::filesystem::create_directories(html);
    writeFile(page.string(),
              "<html><body><h1>Contents</h1><a href=\"manual1.html\">One</a></body></html>\n");
    writeFile((html / "manual1.html").string(),
              "<html><body><h1>Chapter one</h1><a href=\"manual2.html\">Two</a></body></html>\n");
    writeFile((html / "manual2.html").string(), "<html><body><h1>Chapter two</h1></body></html>\n");
    command(13);
    auto* help = static_cast<wxFrame*>(wxWindow::FindWindowByName("helpFrame"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->IsShown());
    auto* viewer = dynamic_cast<wxHtmlWindow*>(wxWindow::FindWindowByName("helpPage", help));
    ASSERT_NE(viewer, nullptr);
    auto* back = static_cast<wxButton*>(wxWindow::FindWindowByName("helpBack", help));
    auto* forward = static_cast<wxButton*>(wxWindow::FindWindowByName("helpForward", help));
    auto* contents = static_cast<wxButton*>(wxWindow::FindWindowByName("helpContents", help));
    ASSERT_TRUE(back && forward && contents);
    // Compares the bare file name, since the folder depends on where the test program lies.
    auto opened = [&] { return std::filesystem::path(text(viewer->GetOpenedPage())).filename().string(); };
    EXPECT_EQ(opened(), "manual_contents.html");
    EXPECT_NE(text(viewer->ToText()).find("Contents"), std::string::npos);
    EXPECT_FALSE(back->IsEnabled());
    EXPECT_FALSE(forward->IsEnabled());

    // Does what a click on a link does, by calling the viewer's own link handler with the relative
    // name as it stands in the page.
    auto follow = [&](const char* href) { viewer->OnLinkClicked(wxHtmlLinkInfo(href)); };
    auto press = [&](wxButton* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    };
    // Builds a key press with Alt held down and sends it to the help frame as a char hook event,
    // the kind a window gets before ordinary key handling, so the shortcuts do not depend on a
    // button having the focus.
    auto key = [&](int code) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = code;
        event.m_altDown = true;
        event.SetEventObject(viewer);
        help->GetEventHandler()->ProcessEvent(event);
    };
    follow("manual1.html");
    follow("manual2.html");
    // The history is now contents, manual1, manual2 with the last one current, so there is a way
    // back but none forward.
    EXPECT_EQ(opened(), "manual2.html");
    EXPECT_TRUE(back->IsEnabled());
    EXPECT_FALSE(forward->IsEnabled());
    press(back);
    EXPECT_EQ(opened(), "manual1.html");
    EXPECT_TRUE(forward->IsEnabled());
    key(WXK_LEFT);
    EXPECT_EQ(opened(), "manual_contents.html") << "Alt+Left goes back";
    // Two steps forward from the contents lead over manual1.html to manual2.html, which shows that
    // going back did not drop the later pages.
    key(WXK_RIGHT);
    key(WXK_RIGHT);
    EXPECT_EQ(opened(), "manual2.html") << "Alt+Right goes forward";
    press(contents);
    EXPECT_EQ(opened(), "manual_contents.html");
    follow("manual1.html");
    // Going to the contents adds a step to the history and does not jump to its first entry: Back
    // then leads to manual1.html, the page just left.
    key(WXK_HOME);
    EXPECT_EQ(opened(), "manual_contents.html") << "Alt+Home shows the contents";
    press(back);
    EXPECT_EQ(opened(), "manual1.html");
    help->Close();
    wxTheApp->ProcessIdle();
    command(13);
    // Looked up by name again, because the pointer from before the close may no longer be valid.
    help = static_cast<wxFrame*>(wxWindow::FindWindowByName("helpFrame"));
    ASSERT_NE(help, nullptr) << "Help opens again after its window was closed";
    EXPECT_TRUE(help->IsShown());
    // The folder lies beside the test program and not in a scratch directory, so it has to be
    // removed by hand.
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
        // Checks how the rest of the message begins and leaves the end open, since the wxWidgets
        // version there depends on the library in use.
        EXPECT_EQ(dialogs.asked[0].message.substr(head.size()).rfind(
                      std::string("Version ") + quillonVersion() + ", built with wxWidgets ", 0),
                  0u)
            << dialogs.asked[0].message;
        EXPECT_TRUE(dialogs.asked[0].style & wxOK);
    }
    command(0);
    command(17);
    EXPECT_NE(findFrame(), nullptr) << "ids outside 1 to 16 do nothing";
    command(1);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(findFrame(), nullptr);
}

TEST_F(MainWindow, CommandLineErrorsWaitForTextWindow) {
    // Has to come before parse, since the error arises when there is no window yet to show it.
    // build() then puts the held message after the usage text, and the tail below checks that
    // order too.
    holdMessages();
    parse({"-interactive", "-bogus"});
    build();
    const std::string tail = "    -xlp\n\nError: Invalid switch -bogus.\n\n";
    std::string value = shown();
    ASSERT_GE(value.size(), tail.size());
    EXPECT_EQ(value.substr(value.size() - tail.size()), tail);
}

// The program itself on the display, asking for its output file: without a desktop session
// bus the toolkit's file chooser would print its settings' failures on the terminal.
TEST(DisplayRun, FileSelectorWithoutSessionBusPrintsNothing) {
    ScratchDir dir;
    dir.write("doc.tex", "Hello.\n");
    // Taking away the bus address is not enough, as a bus can also be found through the runtime
    // directory, so that is pointed at the scratch folder. With an input name and no output name
    // the program opens its selector and waits until timeout ends it.
    CommandOutcome out = runCommand("env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=" +
                                    shellQuoted(dir.path()) + " timeout 3 " +
                                    shellQuoted(QUILLON_BINARY) + " doc.tex 2>&1");
    // timeout returns 124 when the time has run out; a program that ended by itself would give its
    // own status instead.
    EXPECT_EQ(out.status, 124) << "the selector waits for an answer";
    EXPECT_EQ(out.output, "");
}

namespace {

// Closes the top-level window that process pid shows, as its close button would, once it
// is on the screen; false when none appeared within the time.
bool closeWindowOf(pid_t pid, int seconds) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // A window counts when its process id property is one 32-bit number equal to pid and it is
    // viewable, that is, really on the screen. A window that exists but is not shown yet is tried
    // again in the next round.
    auto ownedBy = [&](Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands out 32-bit items as unsigned long whatever the size of that type, so the data
        // is read as one and not as a 32-bit integer.
        bool owned = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data) == Success &&
                     data && count == 1 && format == 32 &&
                     static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        XWindowAttributes attributes{};
        return owned && XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable;
    };
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            // Looks at the direct children of the root, where top-level windows are found as long
            // as no window manager puts them into frames of its own.
            for (unsigned int i = 0; i < count && !closed; ++i) {
                if (!ownedBy(children[i])) continue;
                XEvent event{};
                // This message is a request and not a kill: the program gets an ordinary close
                // event and ends in its own way, so its exit status can be checked.
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(deleteWindow);
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, children[i], False, NoEventMask, &event);
                XFlush(display);
                closed = true;
            }
            if (children) XFree(children);
        }
        // The program needs time to start and show its window, so the search is repeated every 50
        // ms until the deadline.
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
    return closed;
}

// Starts the program in dir; what it prints on the terminal goes to the file output.
pid_t startProgram(const std::vector<std::string>& arguments, const std::string& dir,
                   const std::string& output = "/dev/null") {
    // The child leaves through execv or _exit. A plain exit would run the exit handlers copied
    // from the test program and write out its buffered output a second time.
    pid_t child = fork();
    if (child == 0) {
        // Opened before the change of folder, so a relative output name counts from the folder of
        // the test program and not from dir.
        int terminal = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 for a failed setup and 127 for a failed start cannot be mistaken for the 0 and 1
        // that the tests expect from the program itself.
        if (terminal < 0 || ::chdir(dir.c_str()) != 0) _exit(126);
        ::dup2(terminal, 1);
        ::dup2(terminal, 2);
        // execv takes pointers to non-const characters but leaves the strings alone, hence the
        // casts. The pointers refer to arguments, which is still alive at the call, and the list
        // has to end in a null pointer.
        std::vector<char*> argv{const_cast<char*>(QUILLON_BINARY)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(QUILLON_BINARY, argv.data());
        _exit(127);
    }
    return child;
}

// The exit status of a started program once the user closed its main window; -1 when the
// window never showed or the program did not end.
int statusAfterClosingWindow(pid_t child) {
    const bool closed = closeWindowOf(child, 20);
    // Without a window there is nothing to close, so the child is killed to let the wait below end
    // soon. The result is still -1, because closed is false.
    if (!closed) ::kill(child, SIGKILL);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // WNOHANG gives 0 while the child is running, which lets the loop keep its own limit of 20
    // seconds after the search for the window.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal has no exit status, so it gives -1 as well.
    return closed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For tests that need just the exit status: the program's output goes to /dev/null, the default of
// startProgram.
int statusAfterClosingWindow(const std::vector<std::string>& arguments, const std::string& dir) {
    return statusAfterClosingWindow(startProgram(arguments, dir));
}

// The part of a window manager that wxGTK relies on when it shows a frame: frames are mapped
// and configured on request, and the question for the border sizes, which the toolkit asks
// before it shows a frame for the first time, is answered. Users' desktops all do this; the
// test display has no window manager of its own.
class WindowManagerStandIn {
public:
    // running_ is set at the very end, so without a display, or with another manager present, the
    // object does nothing. Callers check running() before serve or shrinkFrames, which use the
    // connection without a test of their own.
    WindowManagerStandIn() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        root_ = DefaultRootWindow(display_);
        anotherManager = false;
        // X lets one client at a time take over the requests on the root window and answers a
        // second one with BadAccess, so the attempt itself tells whether a manager is there. Xlib
        // takes a plain function here, which cannot capture anything, and so the flag is static.
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
            if (error->error_code == BadAccess) anotherManager = true;
            return 0;
        });
        XSelectInput(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
        // X errors arrive later than the call that caused them. XSync waits until the server has
        // handled the request, so the flag is settled before the old handler returns and the flag
        // is read.
        XSync(display_, False);
        XSetErrorHandler(previous);
        if (anotherManager) return;
        // A tiny window off the screen that is not mapped. The root and this window both carry a
        // property naming it, by which toolkits recognise that a manager is alive.
        check_ = XCreateSimpleWindow(display_, root_, -1, -1, 1, 1, 0, 0, 0);
        const Atom wmCheck = atom("_NET_SUPPORTING_WM_CHECK");
        XChangeProperty(display_, root_, wmCheck, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check_), 1);
        XChangeProperty(display_, check_, wmCheck, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check_), 1);
        const char name[] = "stand-in";
        XChangeProperty(display_, check_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
        // The list tells the toolkit what it may ask for. Naming the request for the border sizes
        // here is what makes it send the question that answer() handles.
        Atom supported[] = {wmCheck, atom("_NET_REQUEST_FRAME_EXTENTS"), atom("_NET_FRAME_EXTENTS")};
        XChangeProperty(display_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(supported), 3);
        XSync(display_, False);
        running_ = true;
    }
    ~WindowManagerStandIn() {
        if (!display_) return;
        if (running_) {
            // The root window outlives this connection and would keep the properties, and programs
            // started later would take a manager to be present.
            XDeleteProperty(display_, root_, atom("_NET_SUPPORTING_WM_CHECK"));
            XDeleteProperty(display_, root_, atom("_NET_SUPPORTED"));
            XDestroyWindow(display_, check_);
        }
        XCloseDisplay(display_);
    }
    bool running() const { return running_; }

    // Answers requests for the time given.
    void serve(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            // XPending tells whether an event is waiting, so XNextEvent, which would block on an
            // empty queue and overrun the time, is called just when there is one.
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                answer(event);
            }
            XFlush(display_);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Shrinks every frame the manager mapped as far as the frame allows, as a user dragging
    // its corner would.
    void shrinkFrames() {
        for (Window frame : mapped_) {
            XSizeHints hints{};
            long supplied = 0;
            // 10 by 10 is the lower limit, raised by the frame's own minimum if it names one: a
            // minimum of 200 by 5 gives 200 by 10.
            int width = 10, height = 10;
            if (XGetWMNormalHints(display_, frame, &hints, &supplied) && (hints.flags & PMinSize)) {
                width = std::max(width, hints.min_width);
                height = std::max(height, hints.min_height);
            }
            // The server does not send a manager's own requests back to it, so this resize takes
            // effect directly and does not come round as a ConfigureRequest.
            XResizeWindow(display_, frame, static_cast<unsigned>(width), static_cast<unsigned>(height));
        }
        XFlush(display_);
    }

private:
    // False makes the server create a name it does not know yet, so this works even before another
    // program has used it.
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // Once the manager has taken over, the server passes requests to map or configure top-level
    // windows here and does not carry them out itself. Without these replies a frame would not
    // appear on the screen.
    void answer(const XEvent& event) {
        switch (event.type) {
        case MapRequest:
            XMapWindow(display_, event.xmaprequest.window);
            // Remembered for shrinkFrames. A window mapped twice stands here twice, which merely
            // repeats its resize.
            mapped_.push_back(event.xmaprequest.window);
            break;
        case ConfigureRequest: {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            // Grants the request as it is. value_mask tells which values the program really set,
            // and XConfigureWindow ignores the others.
            XWindowChanges changes{};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow(display_, request.window, static_cast<unsigned>(request.value_mask), &changes);
            break;
        }
        case ClientMessage:
            if (event.xclient.message_type == atom("_NET_REQUEST_FRAME_EXTENTS")) {
                // No border of this size is drawn; the toolkit needs an answer before it shows the
                // frame, and these numbers serve as one.
                long extents[] = {1, 1, 25, 1}; // left, right, top, bottom
                XChangeProperty(display_, event.xclient.window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL,
                                32, PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
            }
            break;
        default: break;
        }
    }

    static inline bool anotherManager = false;
    Display* display_;
    Window root_ = 0;
    Window check_ = 0;
    bool running_ = false;
    std::vector<Window> mapped_;
};

} // namespace

// A mistyped switch is reported in the window, which then works as usual; closing it ends
// the program with the status that says the command line was wrong.
TEST(DisplayRun, InvalidSwitchFailsTheWindowThatClosesNormally) {
    ScratchDir dir;
    dir.write("doc.tex", "Hello.\n");
    // A correct command line ends with 0, so the 1 in the next two lines comes from the wrong
    // switch or the macro file that does not exist, and not from the way the window is closed.
    EXPECT_EQ(statusAfterClosingWindow({"-interactive"}, dir.path()), 0);
    EXPECT_EQ(statusAfterClosingWindow({"doc.tex", "out.rtf", "-interactive", "-htm"}, dir.path()), 1);
    EXPECT_EQ(statusAfterClosingWindow({"-interactive", "-macros", "missing.ini"}, dir.path()), 1);
}

// Under a window manager wxGTK shows a frame only once the manager has told the border
// sizes, and a frame that the user shrinks goes as small as the manager lets it: either
// way GTK printed criticals and warnings about the menu bar and the text window when it
// had to lay them out in a pixel or two. (The stand-in brings out the second; the first
// showed under openbox, whose reparenting frames the stand-in does not copy.)
TEST(DisplayRun, UnderAWindowManagerStartAndShrinkPrintNothing) {
    // Has to be there before the program starts, so that the program finds the manager's
    // properties and its first map request is caught.
    WindowManagerStandIn manager;
    if (!manager.running()) GTEST_SKIP() << "the display has a window manager of its own";
    ScratchDir dir;
    pid_t child = startProgram({}, dir.path(), dir.file("terminal"));
    // Requests are answered nowhere but inside serve, so it follows the start at once: two seconds
    // for the frame to appear, then half a second for the layout after the shrinking.
    manager.serve(std::chrono::milliseconds(2000));
    manager.shrinkFrames();
    manager.serve(std::chrono::milliseconds(500));
    EXPECT_EQ(statusAfterClosingWindow(child), 0);
    // Read after the program has ended, so the file also holds what it printed while closing.
    EXPECT_EQ(dir.read("terminal"), "");
}

TEST(DisplayBatch, ErrorAsksToContinue) {
    // These tests do without the fixture, so they reset the options and the message handling
    // themselves at both ends.
    resetForTest();
    holdMessages();
    parse({"in.tex", "out.rtf", "-bogus"});
    DialogAnswers dialogs(wxID_YES);
    EXPECT_TRUE(dialogs.asked.empty()) << "held until the mode is known";
    // Delivers the message held since parse, which makes it the first of the two dialogs recorded.
    installDisplayBatchSink();
    reportError("Cannot open input file!");
    // Information opens no box, so the count of 2 is made up of the switch error and the input
    // file error.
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
    // The output name is missing, so the run asks for it; the cancelled selector makes the run
    // return false without an error box.
    EXPECT_FALSE(runConversion());
    ASSERT_EQ(dialogs.asked.size(), 1u) << "one selector and no message box";
    EXPECT_TRUE(dialogs.asked[0].fileDialog);
    EXPECT_EQ(dialogs.asked[0].title, "Choose output file");
    EXPECT_EQ(dialogs.asked[0].wildcard, "*.html");
    EXPECT_FALSE(options.outputFileName);
    // The run ended before it left a reference file beside the input.
    EXPECT_FALSE(dir.exists("in.ref"));
    resetForTest();
}

TEST(DisplayBatchDeathTest, NoEndsTheProgram) {
    // The statement runs in a child process. The answer No has to end it inside reportError with
    // status 1; the exit with 0 is reached if reportError returns, and then fails the test.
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
    // The failure is reported at the place in the library that the assertion names, and the test
    // goes on, since this kind of failure does not stop it.
    ADD_FAILURE_AT(text(file).c_str(), line)
        << "wx assertion in " << text(func) << ": " << text(cond) << " " << text(msg);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(failOnAssert);
    // In this style the child of a death test starts the program afresh instead of going on from a
    // bare fork, which would share the display connection and lack the toolkit's other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!displayAvailable()) {
        std::fprintf(stderr, "No display: the main-window tests need one (run under xvfb-run).\n");
        // 77 is the status by which test drivers commonly recognise a skipped test, so a machine
        // without a display does not count as a failure.
        return 77;
    }
    // Kept in a variable because the toolkit has to be taken down after the last test and before
    // main returns.
    int status = RUN_ALL_TESTS();
    wxEntryCleanup();
    return status;
}
