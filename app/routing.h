// The writers' event handlers, indexed by conversion mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/conversion.h"

struct EventHandlers {
    void (*macro)(std::string_view name, std::int16_t argCount, bool isStart);
    bool (*argument)(std::string_view name, std::int16_t argNo, bool isStart);
};

// Tests replace a mode's pair with a recording one; resetEventHandlers puts the writers back.
EventHandlers& eventHandlersFor(ConversionMode mode);
void resetEventHandlers();
