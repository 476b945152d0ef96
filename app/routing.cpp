/*
 * Passes each event of the walk to a handler table indexed by conversion mode, whose entries
 * callers can replace and later restore.
 */
#include "app/routing.h"

#include "html/html.h"
#include "rtf/rtf.h"
#include "xlp/xlp.h"

namespace {

// Rows must keep the order that slot() returns: Rtf 0, Xlp 1, Html 2.
constexpr EventHandlers writerHandlers[] = {
    {rtfMacroEvent, rtfArgumentEvent, rtfPlainText},
    {xlpMacroEvent, xlpArgumentEvent, nullptr},
    {htmlMacroEvent, htmlArgumentEvent, htmlPlainText},
};

// A changeable copy; writerHandlers stays constant so that resetEventHandlers can restore from it.
EventHandlers handlers[] = {writerHandlers[0], writerHandlers[1], writerHandlers[2]};

std::size_t slot(ConversionMode mode) {
    switch (mode) {
    case ConversionMode::Xlp: return 1;
    case ConversionMode::Html: return 2;
    case ConversionMode::Rtf: break;
    }
    return 0;
}

} // namespace

EventHandlers& eventHandlersFor(ConversionMode mode) { return handlers[slot(mode)]; }

void resetEventHandlers() {
    for (std::size_t i = 0; i < 3; ++i) handlers[i] = writerHandlers[i];
}

void installEventRoute() {
    // The mode and table are read at each event, so changing either needs no new route.
    setEventRoute({[](std::string_view name, std::int16_t argCount, bool isStart) {
                       handlers[slot(options.conversionMode)].macro(name, argCount, isStart);
                   },
                   [](std::string_view name, std::int16_t argNo, bool isStart) {
                       return handlers[slot(options.conversionMode)].argument(name, argNo, isStart);
                   },
                   [](std::string_view text) {
                       // The Xlp row has a null text handler, so its text goes straight to
                       // outputText.
                       if (auto write = handlers[slot(options.conversionMode)].text)
                           write(text);
                       else
                           outputText(text, false);
                   }});
}
