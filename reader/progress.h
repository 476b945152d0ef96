// How a long conversion shows its progress and lets its user stop it. Whoever runs the
// conversion sets a hook, which the reader calls after each block of input it reads and
// the walk every few thousand chunks, with the phase and the share of it done (0 to 1).
// Once the hook answers false, every file being read ends where it is, the walk stops, and
// the run fails; the answer holds until the next run clears it.
#pragma once

#include <cstdint>

enum class ProgressPhase : std::int8_t { Reading, Walking };
using ProgressHook = bool (*)(ProgressPhase phase, double share);

void setProgressHook(ProgressHook hook);
// Passes the progress to the hook; false once the hook has asked to stop.
bool progressGoesOn(ProgressPhase phase, double share);
bool progressStopped();
void clearProgressStop();
