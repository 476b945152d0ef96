#include "app/main_window.h"

#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "reader/progress.h"
#include "reader/source.h"
#include "services/init_file.h"
#include "services/text_file.h"

namespace {

enum Command : int {
    Exit = 1,
    Go = 2,
    SetInputFile = 3,
    SetOutputFile = 4,
    ViewLatexFile = 5,
    ViewOutputFile = 6,
    ViewCustomMacros = 7,
    LoadCustomMacros = 8,
    OutputLinearRtf = 9,
    OutputWinHelpRtf = 10,
    OutputHtml = 11,
    OutputXlp = 12,
    HelpContents = 13,
    AboutQuillon = 14,
    TwoPasses = 15,
    Stop = 16,
};

struct MenuEntry {
    int menu;
    Command id;
    const char* label;
    const char* help;
    wxItemKind kind = wxITEM_NORMAL;
};

constexpr const char* menuTitles[] = {"&File", "&Macros", "&Conversion Mode", "&Help"};

constexpr MenuEntry menuEntries[] = {
    {0, Go, "&Go", "Run converter"},
    {0, Stop, "&Stop\tEsc", "Stop the conversion"},
    {0, SetInputFile, "Set &Input File", "Set the LaTeX input file"},
    {0, SetOutputFile, "Set &Output File", "Set the output file"},
    {0, ViewLatexFile, "View &LaTeX File", "View the LaTeX input file"},
    {0, ViewOutputFile, "View Output &File", "View output file"},
    {0, Exit, "&Exit", "Exit Quillon"},
    {1, LoadCustomMacros, "&Load Custom Macros", "Load custom LaTeX macro file"},
    {1, ViewCustomMacros, "View &Custom Macros", "View custom LaTeX macros"},
    {2, OutputLinearRtf, "Output linear &RTF", "Wordprocessor-compatible RTF"},
    {2, OutputWinHelpRtf, "Output &WinHelp RTF", "WinHelp-compatible RTF"},
    {2, OutputHtml, "Output &HTML", "HTML World Wide Web hypertext file"},
    {2, OutputXlp, "Output &XLP", "wxHelp hypertext help file"},
    {2, TwoPasses, "&Two passes", "Resolve contents and references", wxITEM_CHECK},
    {3, HelpContents, "&Help", "Quillon Contents Page"},
    {3, AboutQuillon, "&About Quillon", "About Quillon"},
};

constexpr const char* welcomeAndUsage =
    "Welcome to Quillon, the LaTeX to RTF, WinHelp, HTML and XLP converter.\n\n"
    "Usage: quillon [input] [output] [switches]\n\n"
    "where valid switches are\n"
    "    -interactive\n"
    "    -twice\n"
    "    -macros <filename>\n"
    "    -winhelp\n"
    "    -rtf\n"
    "    -html\n"
    "    -xlp\n\n";

constexpr const char* outputChooserTitle = "Choose output file";

struct HeldMessage {
    bool isError;
    std::string text;
};

class MainFrame;

struct WindowState {
    MainFrame* mainFrame = nullptr;
    std::vector<HeldMessage> held;
};

WindowState window;

// Documents and file names are mostly UTF-8 but older LaTeX sources are often Latin-1;
// showing those as Latin-1 beats showing nothing.
wxString toWx(std::string_view text) {
    wxString converted = wxString::FromUTF8(text.data(), text.size());
    if (converted.empty() && !text.empty())
        converted = wxString(text.data(), wxConvISO8859_1, text.size());
    return converted;
}

std::string fromWxPath(const wxString& path) {
    wxCharBuffer bytes = path.fn_str();
    return std::string(bytes.data(), bytes.length());
}

const char* passesText() { return options.runTwice ? "Two passes" : "One pass"; }

const char* modeText() {
    switch (options.conversionMode) {
    case ConversionMode::Html: return "In HTML mode.";
    case ConversionMode::Xlp: return "In XLP mode.";
    case ConversionMode::Rtf: break;
    }
    return options.winHelp ? "In WinHelp RTF mode." : "In linear RTF mode.";
}

void processPendingEvents() {
    // Only if needed: a reporter may be called while the library is already yielding.
    if (wxTheApp) wxTheApp->Yield(true);
}

std::optional<std::string> chooseWithDialog(const std::string& title, const std::string& dir,
                                            const std::string& file, const std::string& ext,
                                            const std::string& wildcard);

// Links out of the manual belong in the desktop's browser; the viewer shows local pages only.
class HelpPage : public wxHtmlWindow {
public:
    HelpPage(wxWindow* parent, std::function<void()> moved)
        : wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_DEFAULT_STYLE,
                       "helpPage"),
          moved_(std::move(moved)) {}

    void OnLinkClicked(const wxHtmlLinkInfo& link) override {
        wxString target = link.GetHref();
        if (target.StartsWith("http:") || target.StartsWith("https:") ||
            target.StartsWith("mailto:"))
            wxLaunchDefaultBrowser(target);
        else
            wxHtmlWindow::OnLinkClicked(link);
        moved_();
    }

private:
    std::function<void()> moved_;
};

// A frame that the toolkit shows at once. Under a window manager wxGTK would hold the first
// showing back until the manager has told the border sizes, and meanwhile lay the frame out
// one pixel high: GTK then prints criticals and warnings about the menu bar and the text
// window on the terminal. Shown at once, the frame keeps its client size and the border
// is added around it.
class ShownFrame : public wxFrame {
public:
    template <typename... Args>
    explicit ShownFrame(Args&&... args) : wxFrame(std::forward<Args>(args)...) {
#ifdef __WXGTK__
        m_deferShow = false;
#endif
    }
};

enum HelpCommand : int { HelpBack = 101, HelpForward = 102, HelpHome = 103 };

// The manual's pages with the controls of a help viewer: back, forward and the contents
// page, as buttons and as Alt+Left, Alt+Right and Alt+Home.
class HelpFrame : public ShownFrame {
public:
    HelpFrame(wxWindow* parent, const std::string& contentsPage)
        : ShownFrame(parent, wxID_ANY, "Quillon Help", wxDefaultPosition, wxSize(640, 480),
                     wxDEFAULT_FRAME_STYLE, "helpFrame"),
          contentsPage_(contentsPage) {
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        back_ = new wxButton(this, HelpBack, "< &Back", wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "helpBack");
        forward_ = new wxButton(this, HelpForward, "&Forward >", wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "helpForward");
        auto* home = new wxButton(this, HelpHome, "&Contents", wxDefaultPosition, wxDefaultSize,
                                  0, wxDefaultValidator, "helpContents");
        for (wxButton* button : {back_, forward_, home}) buttons->Add(button, 0, wxALL, 2);
        page_ = new HelpPage(this, [this] { updateButtons(); });
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(buttons, 0);
        column->Add(page_, 1, wxEXPAND);
        SetSizer(column);
        // GTK cannot lay the buttons and the page out in less; the window manager then
        // stops the user there.
        page_->SetMinSize(wxSize(page_->GetCharWidth() * 20, page_->GetCharHeight() * 4));
        SetMinClientSize(column->GetMinSize());
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { navigate(event.GetId()); });
        Bind(wxEVT_CHAR_HOOK, &HelpFrame::onKey, this);
        showContents();
    }

    void showContents() {
        page_->LoadFile(wxFileName(toWx(contentsPage_)));
        updateButtons();
    }

    void navigate(int id) {
        switch (id) {
        case HelpBack: page_->HistoryBack(); break;
        case HelpForward: page_->HistoryForward(); break;
        case HelpHome: showContents(); break;
        default: break;
        }
        updateButtons();
    }

private:
    void onKey(wxKeyEvent& event) {
        if (event.GetModifiers() == wxMOD_ALT) {
            switch (event.GetKeyCode()) {
            case WXK_LEFT: navigate(HelpBack); return;
            case WXK_RIGHT: navigate(HelpForward); return;
            case WXK_HOME: navigate(HelpHome); return;
            default: break;
            }
        }
        event.Skip();
    }

    void updateButtons() {
        back_->Enable(page_->HistoryCanBack());
        forward_->Enable(page_->HistoryCanForward());
    }

    std::string contentsPage_;
    HelpPage* page_;
    wxButton* back_;
    wxButton* forward_;
};

bool conversionProgress(ProgressPhase phase, double share);

class MainFrame : public ShownFrame {
public:
    MainFrame()
        : ShownFrame(nullptr, wxID_ANY, "Quillon", wxPoint(0, 0), wxSize(400, 300),
                     wxDEFAULT_FRAME_STYLE, "frame") {
        // The window converts twice unless asked not to: one pass leaves the contents and
        // references of a first run unresolved.
        options.runTwice = true;
        createStatusLine();
        SetStatusText(modeText(), 1);

        auto* bar = new wxMenuBar;
        for (int menu = 0; menu < 4; ++menu) {
            auto* items = new wxMenu;
            for (const MenuEntry& entry : menuEntries)
                if (entry.menu == menu) items->Append(entry.id, entry.label, entry.help, entry.kind);
            bar->Append(items, menuTitles[menu]);
        }
        SetMenuBar(bar);
        bar->Check(TwoPasses, options.runTwice);
        bar->Enable(Stop, false);

        // Messages are the program's to write; the user reads them from the welcome line on.
        textWindow_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY,
                                     wxDefaultValidator, "textWindow");
        std::string start = welcomeAndUsage;
        for (const HeldMessage& message : window.held)
            start += message.isError ? "Error: " + message.text + "\n" : message.text + "\n";
        window.held.clear();
        textWindow_->ChangeValue(toWx(start));
        textWindow_->SetInsertionPoint(0);
        textWindow_->ShowPosition(0);
        // A text window smaller than a few lines leaves GTK no room for its scroll bars.
        SetMinClientSize(wxSize(textWindow_->GetCharWidth() * 20, textWindow_->GetCharHeight() * 4));

        helpPages_ = manualPageCandidates();
        static const bool imageHandlers = (wxInitAllImageHandlers(), true);
        (void)imageHandlers;

        Bind(wxEVT_MENU, &MainFrame::onMenu, this);
        Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
    }

    ~MainFrame() override {
        window.mainFrame = nullptr;
        setMessageSink(batchMessageSink());
        setFileChoosers({});
    }

    void append(std::string_view text) {
        textWindow_->AppendText(toWx(text));
        processPendingEvents();
    }

    // How far the run has read or converted the document, in status field 0; false once
    // the user asked the run to stop.
    bool showProgress(ProgressPhase phase, double share) {
        int percent = static_cast<int>(share * 100);
        if (percent != shownPercent_ || phase != shownPhase_) {
            shownPercent_ = percent;
            shownPhase_ = phase;
            SetStatusText(wxString::Format(phase == ProgressPhase::Reading
                                               ? "Working, pass %d... reading %d%%"
                                               : "Working, pass %d... converting %d%%",
                                           pass_, percent),
                          0);
        }
        processPendingEvents();
        return !stopRequested_;
    }

    void command(int id) {
        // A command's messages let the library run, which may bring another menu command
        // or a close request; neither may act inside this one, but Stop asks the run to end.
        if (busy_) {
            if (id == Stop) stopRequested_ = true;
            return;
        }
        busy_ = true;
        switch (id) {
        case Exit: closeRequested_ = true; break;
        case Go: go(); break;
        case SetInputFile: chooseInputFile(true); break;
        case SetOutputFile: chooseOutputFile(true); break;
        case ViewLatexFile:
            chooseInputFile(false);
            view(options.inputFileName);
            break;
        case ViewOutputFile:
            chooseOutputFile(false);
            view(options.outputFileName);
            break;
        case ViewCustomMacros:
            textWindow_->Clear();
            processPendingEvents();
            showCustomMacros();
            break;
        case LoadCustomMacros: loadCustomMacros(); break;
        case OutputLinearRtf:
            options.winHelp = false;
            setMode(ConversionMode::Rtf);
            break;
        case OutputWinHelpRtf:
            options.winHelp = true;
            setMode(ConversionMode::Rtf);
            break;
        case OutputHtml: setMode(ConversionMode::Html); break;
        case OutputXlp: setMode(ConversionMode::Xlp); break;
        case HelpContents: showHelp(); break;
        case AboutQuillon:
            wxMessageBox(wxString("Quillon\nLaTeX to RTF, WinHelp, HTML and wxHelp Conversion\n\n"
                                  "Version ") +
                             quillonVersion() + ", built with " wxVERSION_STRING ".",
                         "About Quillon", wxOK, this);
            break;
        case TwoPasses:
            options.runTwice = !options.runTwice;
            GetMenuBar()->Check(TwoPasses, options.runTwice);
            SetStatusText(passesText(), 2);
            break;
        default: break;
        }
        busy_ = false;
        if (closeRequested_) Destroy();
    }

private:
    void onMenu(wxCommandEvent& event) { command(event.GetId()); }

    void onClose(wxCloseEvent& event) {
        if (busy_ && event.CanVeto()) {
            closeRequested_ = true;
            stopRequested_ = true;
            event.Veto();
            return;
        }
        Destroy();
    }

    // The status line's fields: progress and menu help, the mode, the number of passes;
    // the first wide enough for the longest help string, the frame wide enough for all.
    void createStatusLine() {
        wxStatusBar* line = CreateStatusBar(3, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
        auto widest = [line](std::initializer_list<const char*> texts) {
            int width = 0;
            for (const char* text : texts) width = std::max(width, line->GetTextExtent(text).x);
            return width + 2 * line->GetBorderX() + 12;
        };
        int help = 0;
        for (const MenuEntry& entry : menuEntries) help = std::max(help, widest({entry.help}));
        help = std::max(help, widest({"Working, pass 2... converting 100%"}));
        int mode = widest({"In linear RTF mode.", "In WinHelp RTF mode.", "In HTML mode.",
                           "In XLP mode."});
        int passes = widest({"Two passes", "One pass"});
        const int widths[] = {help, -1, passes};
        line->SetStatusWidths(3, widths);
        int frameWidth = help + mode + passes + 16;
        if (frameWidth > GetSize().x) SetSize(wxSize(frameWidth, GetSize().y));
        line->SetStatusText(passesText(), 2);
    }

    // While Go runs only Stop is offered.
    void enableCommands(bool idle) {
        for (const MenuEntry& entry : menuEntries)
            GetMenuBar()->Enable(entry.id, entry.id == Stop ? !idle : idle);
    }

    void go() {
        enableCommands(false);
        stopRequested_ = false;
        setProgressHook(conversionProgress);
        pass_ = 1;
        shownPercent_ = -1;
        SetStatusText("Working, pass 1...", 0);
        textWindow_->Clear();
        processPendingEvents();
        // A first pass that failed, or found no file names, leaves the second nothing to
        // resolve: it would only repeat the first one's errors or questions.
        bool firstPassed = runConversion();
        if (options.runTwice && firstPassed && !stopRequested_) {
            pass_ = 2;
            shownPercent_ = -1;
            SetStatusText("Working, pass 2...", 0);
            processPendingEvents();
            (void)runConversion();
        }
        setProgressHook(nullptr);
        // The window stays open: the finished tree is not kept for the process's end.
        releaseFinishedDocument();
        if (stopRequested_) {
            append("Stopped.\n");
            SetStatusText("Stopped.", 0);
        } else {
            SetStatusText(options.runTwice ? "Done, 2 passes." : "Done, 1 pass.", 0);
        }
        enableCommands(true);
    }

    void view(const std::optional<std::string>& name) {
        if (!name) return;
        std::string text;
        if (!readTextFile(*name, text)) return;
        textWindow_->ChangeValue(toWx(text));
        SetTitle(toWx("Quillon [" + namePart(*name) + "]"));
    }

    void loadCustomMacros() {
        textWindow_->Clear();
        const FileChoosers& choosers = fileChoosers();
        if (!choosers.choose) return;
        auto picked = choosers.choose("Choose custom macro file",
                                      directoryPart(options.macroFileName),
                                      namePart(options.macroFileName), "ini", "*.ini");
        if (!picked) return;
        options.macroFileName = *picked;
        // Unreadable, the file would leave the old macros listed as if they were its own.
        if (!fileCanBeRead(*picked)) {
            reportError("Cannot open custom macro file " + *picked + ".");
            return;
        }
        (void)readInitFile(*picked);
        showCustomMacros();
    }

    // The output name's extension belongs to the old mode, so the next Go asks for both names.
    void setMode(ConversionMode mode) {
        options.conversionMode = mode;
        options.inputFileName.reset();
        options.outputFileName.reset();
        SetStatusText(modeText(), 1);
    }

    void showHelp() {
        for (const std::string& page : helpPages_) {
            if (!fileCanBeRead(page)) continue;
            if (helpFrame_)
                helpFrame_->showContents();
            else
                helpFrame_ = new HelpFrame(this, page);
            helpFrame_->Show();
            helpFrame_->Raise();
            return;
        }
        reportError("Cannot find the manual: neither " + helpPages_[0] + " nor " +
                    helpPages_[1] + " exists.");
    }

    wxTextCtrl* textWindow_ = nullptr;
    std::vector<std::string> helpPages_;
    wxWeakRef<HelpFrame> helpFrame_;
    bool busy_ = false;
    bool closeRequested_ = false;
    bool stopRequested_ = false;
    int pass_ = 1;
    int shownPercent_ = -1;
    ProgressPhase shownPhase_ = ProgressPhase::Reading;
};

bool conversionProgress(ProgressPhase phase, double share) {
    return !window.mainFrame || window.mainFrame->showProgress(phase, share);
}

std::optional<std::string> chooseWithDialog(const std::string& title, const std::string& dir,
                                            const std::string& file, const std::string& ext,
                                            const std::string& wildcard) {
    // The output file usually does not exist yet, which only a save dialog accepts.
    bool saving = title == outputChooserTitle;
    wxString picked = wxFileSelector(toWx(title), toWx(dir), toWx(file), toWx(ext),
                                     toWx(wildcard), saving ? wxFD_SAVE : wxFD_OPEN,
                                     window.mainFrame);
    if (picked.empty()) return std::nullopt;
    std::string path = fromWxPath(picked);
    // The toolkit's save dialog leaves a name typed without an extension as it is.
    if (saving && !ext.empty()) {
        std::string name = namePart(path);
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) path += "." + ext;
    }
    return path;
}

void askToContinue(std::string_view message) {
    wxMessageDialog box(nullptr, toWx(std::string(message) + "\nContinue?"), "Quillon error",
                        wxYES_NO | wxICON_ERROR);
    if (box.ShowModal() != wxID_NO) return;
    endWorkingDirectory();
    std::cerr << "Fatal error: exiting\n" << std::flush;
    std::exit(1);
}

// The library parses nothing of ours: the toolkit would take its own options out of the
// command line, and every argument belongs to the converter.
class QuillonApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

namespace {

// The toolkit's file chooser saves its settings through the desktop session's bus; where
// there is none (a bare X server, a remote login) every dialog would print warnings on the
// terminal, so the settings are kept for the process only.
void keepToolkitSettingsInMemoryWithoutSessionBus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        if (::access(socket.c_str(), F_OK) == 0) return;
    }
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
}

} // namespace

bool displayAvailable() {
    static const bool available = [] {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!(x11 && *x11) && !(wayland && *wayland)) return false;
        static char programName[] = "quillon";
        static char* argv[] = {programName, nullptr};
        static int argc = 1;
        keepToolkitSettingsInMemoryWithoutSessionBus();
        wxApp::SetInstance(new QuillonApp);
        // A display that cannot be opened is not an error: batch mode goes on without it.
        wxLogNull quiet;
        return wxEntryStart(argc, argv);
    }();
    return available;
}

void holdMessages() {
    setMessageSink({[](std::string_view m) { window.held.push_back({true, std::string(m)}); },
                    [](std::string_view m) { window.held.push_back({false, std::string(m)}); }});
}

void installDisplayBatchSink() {
    setMessageSink({askToContinue, [](std::string_view) {}});
    setFileChoosers({chooseWithDialog, {}});
    std::vector<HeldMessage> held = std::move(window.held);
    window.held.clear();
    for (const HeldMessage& message : held)
        if (message.isError) askToContinue(message.text);
}

void buildMainWindow() {
    window.mainFrame = new MainFrame;
    setMessageSink({[](std::string_view m) {
                        if (window.mainFrame)
                            window.mainFrame->append("Error: " + std::string(m) + "\n");
                    },
                    [](std::string_view m) {
                        if (window.mainFrame) window.mainFrame->append(std::string(m) + "\n");
                    }});
    setFileChoosers({chooseWithDialog, [](const std::string& title) {
                         if (window.mainFrame) window.mainFrame->SetTitle(toWx(title));
                     }});
    window.mainFrame->Show();
    wxTheApp->SetTopWindow(window.mainFrame);
}

int runMainWindow() {
    if (!displayAvailable()) {
        std::cerr << "Quillon: the main window needs a display, and none could be opened "
                     "(DISPLAY or WAYLAND_DISPLAY unset or unusable).\n"
                  << std::flush;
        return 1;
    }
    buildMainWindow();
    int status = wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}

extern "C" __attribute__((visibility("default"))) const GuiEntryPoints* quillonGuiEntryPoints() {
    static const GuiEntryPoints entryPoints{displayAvailable, holdMessages, installDisplayBatchSink,
                                            runMainWindow};
    return &entryPoints;
}
