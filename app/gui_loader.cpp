/*
 * Finds the window module on disk and loads it at run time, so the program itself can start and
 * convert without it. The display check comes first and touches no library; then each candidate
 * path is tried in order until one yields its entry points. A null result comes with a reason in
 * why.
 */
#include "app/gui_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "services/text_file.h"

namespace {

// A variable that is set but empty counts as unset. No display is opened here.
bool displayNamed() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

} // namespace

const GuiEntryPoints* loadGui(std::string& why) {
    if (!displayNamed()) {
        why = "the main window needs a display, and none could be opened (DISPLAY or "
              "WAYLAND_DISPLAY unset or unusable)";
        return nullptr;
    }
    const std::filesystem::path dir = executableDirectory();
    const std::filesystem::path candidates[] = {dir / QUILLON_WINDOW_MODULE,
                                                dir / QUILLON_WINDOW_MODULE_DIR / QUILLON_WINDOW_MODULE};
    // Cleared so that an empty reason after the loop means neither candidate existed.
    why.clear();
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) continue;
        // RTLD_NOW makes unresolved functions fail here rather than at a later call. The handle
        // stays open because the returned table lives inside the module.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = "the main window cannot be loaded: ";
            why += dlerror();
            continue;
        }
        using EntryFunction = const GuiEntryPoints* (*)();
        auto entry = reinterpret_cast<EntryFunction>(dlsym(module, "quillonGuiEntryPoints"));
        if (entry) return entry();
        why = "the main window module " + candidate.string() + " has no entry points";
    }
    if (why.empty()) why = "the main window module " QUILLON_WINDOW_MODULE " is not installed";
    return nullptr;
}
