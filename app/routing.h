// The writers' event handlers, indexed by conversion mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/conversion.h"
#include "reader/traversal.h"

// Tests replace a mode's pair with a recording one; resetEventHandlers puts the writers back.
EventHandlers& eventHandlersFor(ConversionMode mode);
void resetEventHandlers();
// Sends the walk's events to the pair of the current conversion mode.
void installEventRoute();
