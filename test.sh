#!/usr/bin/env bash
# Sets up, builds, fuzzes every reader briefly, and runs every test.
# QUILLON_FUZZ_SECONDS sets the fuzzing time per target (0 skips it).
# QUILLON_CORPUS=0 skips the check of the real documents, which the first run fetches
# into build/corpus.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
fuzz_seconds="${QUILLON_FUZZ_SECONDS:-30}"
if ((fuzz_seconds > 0)); then
    tests/fuzz/run.sh "$fuzz_seconds"
fi
cd build
ctest --output-on-failure -j"$(nproc)"
