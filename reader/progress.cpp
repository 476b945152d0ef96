/*
 * Relays progress to one shared hook and latches its refusal, so later calls return false without
 * asking it again.
 */
#include "reader/progress.h"

namespace {

struct ProgressState {
    ProgressHook hook = nullptr;
    bool stopped = false;
};

ProgressState progress;

} // namespace

void setProgressHook(ProgressHook hook) { progress.hook = hook; }

bool progressGoesOn(ProgressPhase phase, double share) {
    if (progress.stopped) return false;
    if (!progress.hook) return true;
    // A file that grows while being read can push the share past 1: 1.2 is passed as 1.
    progress.stopped = !progress.hook(phase, share < 1.0 ? share : 1.0);
    return !progress.stopped;
}

bool progressStopped() { return progress.stopped; }

void clearProgressStop() { progress.stopped = false; }
