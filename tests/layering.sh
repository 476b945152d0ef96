#!/bin/sh
# Fails when a source file includes a header of a folder above its own: the reader
# includes only the reader, services the reader too, each writer those two and itself;
# only the main window includes the window toolkit. Given the library's object files
# after the source folder, it also fails when one of them uses a symbol that a folder
# above it defines, which catches a call declared low and defined high.
root="$1"
shift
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
if [ "$#" -gt 0 ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    for object in "$@"; do
        folder="$(basename "$(dirname "$object")")"
        nm --defined-only -g "$object" | awk 'NF == 3 && $2 ~ /[TDBRVW]/ {print $3}' >>"$work/defined.$folder"
        nm -u "$object" | awk '{print $2}' | sed "s|^|$(basename "$object") |" >>"$work/used.$folder"
    done
    above() {
        folder="$1"
        shift
        [ -e "$work/used.$folder" ] || return 0
        for up in "$@"; do
            [ -e "$work/defined.$up" ] || continue
            sort -u "$work/defined.$up" >"$work/sorted"
            awk -v up="$up" 'NR == FNR {d[$1] = 1; next} ($2 in d) {print $1 " uses " $2 " of " up "/"}' \
                "$work/sorted" "$work/used.$folder"
        done
    }
    calls="$(above reader services rtf html xlp app
above services rtf html xlp app
above rtf html xlp app
above html rtf xlp app
above xlp rtf html app)"
    if [ -n "$calls" ]; then
        echo "symbols against the one-way order of the folders:"
        echo "$calls"
        status=1
    fi
fi
exit $status
