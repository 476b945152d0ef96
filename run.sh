#!/usr/bin/env bash
# Sets up, builds, and converts a document: ./run.sh [input.tex] [switches...]
# With no arguments it converts the bundled manual into build/manual/ in every mode.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target quillon

if (($#)); then
    exec build/quillon "$@"
fi

out=build/manual
mkdir -p "$out"
cp -r examples/. "$out/"
cd "$out"
../quillon manual.tex manual.rtf -rtf -twice
../quillon manual.tex manual_help.rtf -winhelp -twice
../quillon manual.tex manual.html -html -twice
../quillon manual.tex manual.xlp -xlp -twice
echo "Converted examples/manual.tex into $(pwd): manual.rtf, manual_help.rtf, manual_contents.html, manual.xlp"
