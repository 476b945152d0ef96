#include "app/main_window.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/conversion.h"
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
};

struct MenuEntry {
    int menu;
    Command id;
    const char* label;
    const char* help;
};

constexpr const char* menuTitles[] = {"&File", "&Macros", "&Conversion Mode", "&Help"};

constexpr MenuEntry menuEntries[] = {
    {0, Go, "&Go", "Run converter"},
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
    explicit HelpPage(wxWindow* parent) : wxHtmlWindow(parent) {}

    void OnLinkClicked(const wxHtmlLinkInfo& link) override {
        wxString target = link.GetHref();
        if (target.StartsWith("http:") || target.StartsWith("https:") ||
            target.StartsWith("mailto:"))
            wxLaunchDefaultBrowser(target);
        else
            wxHtmlWindow::OnLinkClicked(link);
    }
};

class MainFrame : public wxFrame {
public:
    MainFrame()
        : wxFrame(nullptr, wxID_ANY, "Quillon", wxPoint(0, 0), wxSize(400, 300),
                  wxDEFAULT_FRAME_STYLE, "frame") {
        CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
        SetStatusText(modeText(), 1);

        auto* bar = new wxMenuBar;
        for (int menu = 0; menu < 4; ++menu) {
            auto* items = new wxMenu;
            for (const MenuEntry& entry : menuEntries)
                if (entry.menu == menu) items->Append(entry.id, entry.label, entry.help);
            bar->Append(items, menuTitles[menu]);
        }
        SetMenuBar(bar);

        textWindow_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxTE_MULTILINE, wxDefaultValidator,
                                     "textWindow");
        textWindow_->AppendText(welcomeAndUsage);
        for (const HeldMessage& message : window.held)
            textWindow_->AppendText(toWx(message.isError ? "Error: " + message.text + "\n"
                                                         : message.text + "\n"));
        window.held.clear();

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

    void command(int id) {
        // A command's messages let the library run, which may bring another menu command
        // or a close request; neither may act inside this one.
        if (busy_) return;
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
            wxMessageBox("Quillon\nLaTeX to RTF, WinHelp, HTML and wxHelp Conversion\n\n"
                         "Built with " wxVERSION_STRING ".",
                         "About Quillon", wxOK, this);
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
            event.Veto();
            return;
        }
        Destroy();
    }

    void enableMenus(bool enable) {
        for (int menu = 0; menu < 4; ++menu) GetMenuBar()->EnableTop(menu, enable);
    }

    void go() {
        enableMenus(false);
        SetStatusText("Working, pass 1...", 0);
        textWindow_->Clear();
        processPendingEvents();
        (void)runConversion();
        if (options.runTwice) {
            SetStatusText("Working, pass 2...", 0);
            processPendingEvents();
            (void)runConversion();
        }
        // The window stays open: the finished tree is not kept for the process's end.
        releaseFinishedDocument();
        SetStatusText(options.runTwice ? "Done, 2 passes." : "Done, 1 pass.", 0);
        enableMenus(true);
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
            if (!helpPage_) {
                auto* frame = new wxFrame(this, wxID_ANY, "Quillon Help", wxDefaultPosition,
                                          wxSize(640, 480), wxDEFAULT_FRAME_STYLE, "helpFrame");
                helpPage_ = new HelpPage(frame);
            }
            helpPage_->LoadFile(wxFileName(toWx(page)));
            helpPage_->GetParent()->Show();
            helpPage_->GetParent()->Raise();
            return;
        }
        reportError("Cannot find the manual: neither " + helpPages_[0] + " nor " +
                    helpPages_[1] + " exists.");
    }

    wxTextCtrl* textWindow_ = nullptr;
    std::vector<std::string> helpPages_;
    wxWeakRef<HelpPage> helpPage_;
    bool busy_ = false;
    bool closeRequested_ = false;
};

std::optional<std::string> chooseWithDialog(const std::string& title, const std::string& dir,
                                            const std::string& file, const std::string& ext,
                                            const std::string& wildcard) {
    // The output file usually does not exist yet, which only a save dialog accepts.
    int flags = title == outputChooserTitle ? wxFD_SAVE : wxFD_OPEN;
    wxString picked = wxFileSelector(toWx(title), toWx(dir), toWx(file), toWx(ext),
                                     toWx(wildcard), flags, window.mainFrame);
    if (picked.empty()) return std::nullopt;
    return fromWxPath(picked);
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

bool displayAvailable() {
    static const bool available = [] {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!(x11 && *x11) && !(wayland && *wayland)) return false;
        static char programName[] = "quillon";
        static char* argv[] = {programName, nullptr};
        static int argc = 1;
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
