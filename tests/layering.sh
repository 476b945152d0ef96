#!/bin/sh
# Fails when a source file includes a header of a folder above its own: the reader
# includes only the reader, services the reader too, each writer those two and itself;
# only the main window includes the window toolkit.
root="$1"
status=0
check() {
    folder="$1"
    allowed="$2"
    for f in "$root/$folder"/*.cpp "$root/$folder"/*.h; do
        [ -e "$f" ] || continue
        grep -n '^#include "' "$f" | grep -Ev "#include \"($allowed)/" | while read -r line; do
            echo "$folder/$(basename "$f"):$line"
        done
    done
}
bad="$(check reader 'reader'
check services 'reader|services'
check rtf 'reader|services|rtf'
check html 'reader|services|html'
check xlp 'reader|services|xlp'
grep -ln '#include <wx/' "$root"/reader/* "$root"/services/* "$root"/rtf/* "$root"/html/* \
    "$root"/xlp/* "$root"/app/* | grep -v '/app/main_window\.cpp$')"
if [ -n "$bad" ]; then
    echo "includes against the one-way order of the folders:"
    echo "$bad"
    status=1
fi
exit $status
