// Loading the window module on demand.
#pragma once

#include <string>

#include "app/main_window.h"

// The window module's entry points, or none when no display is named in the environment
// or the module cannot be loaded (then why holds the reason).
const GuiEntryPoints* loadGui(std::string& why);
