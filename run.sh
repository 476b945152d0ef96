#!/usr/bin/env bash
# Sets up, builds, and converts a document: ./run.sh [input.tex] [switches...]
# With no arguments it converts the bundled manual into build/manual/ in every mode.
# QUILLON_BUILD_DIR names another build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")"
build="${QUILLON_BUILD_DIR:-build}"
scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The program, its window module and the HTML manual that the window's Help shows and
# that `cmake --install` installs.
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target quillon quillon_manual

if (($#)); then
    exec "$build/quillon" "$@"
fi

out="$build/manual"
mkdir -p "$out"
cp -r examples/. "$out/"
cd "$out"
quillon="$(cd .. && pwd)/quillon"
"$quillon" manual.tex manual.rtf -rtf -twice
"$quillon" manual.tex manual_help.rtf -winhelp -twice
"$quillon" manual.tex manual.html -html -twice
"$quillon" manual.tex manual.xlp -xlp -twice
echo "Converted examples/manual.tex into $(pwd): manual.rtf, manual_help.rtf, manual_contents.html, manual.xlp"
