#!/usr/bin/env bash
# Shows that two commits convert the same documents to the same bytes: builds each commit
# in a temporary folder, converts the bundled manual, the shared documents and generated
# manuals in every mode, once and with -twice, and compares every file each run leaves,
# its standard output and error and its exit status.
# usage: bench/same_output.sh OLD_COMMIT NEW_COMMIT [CORPUS_DIR]
#        (CORPUS_DIR defaults to build/corpus, where the test suite fetches the shared
#        documents with ../shared/corpus/fetch.sh; its INDEX.tsv lists the main files)
# env:   SAME_SIZES="1 10"  sizes in MB of the generated manuals (empty for none)
#        SAME_JOBS=8        parallel compile jobs
#        SAME_MACROS=FILE   initialisation file given with -macros to the LaTeX2e documents
#                           (style 2e in INDEX.tsv) in a second set of runs; default
#                           services/latex2e.ini of this tree, empty for none
set -euo pipefail
export LC_ALL=C
if (($# < 2)); then
    echo "usage: $0 OLD_COMMIT NEW_COMMIT [CORPUS_DIR]" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$(git -C "$root" rev-parse --verify "$1^{commit}")"
new="$(git -C "$root" rev-parse --verify "$2^{commit}")"
corpus="${3:-$root/build/corpus}"
sizes="${SAME_SIZES-1 10}"
jobs="${SAME_JOBS:-8}"
macros="${SAME_MACROS-$root/services/latex2e.ini}"
[[ -n "$macros" && ! -f "$macros" ]] && macros=""
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The converter's messages name the input file, so both builds convert the same copies
# in the same place, one after the other.
unset DISPLAY WAYLAND_DISPLAY
# \today writes the time to the second; both builds see the same fixed clock.
cat >"$work/clock.c" <<'EOF_CLOCK'
#include <time.h>
time_t time(time_t* t) {
    if (t) *t = 1766570400;
    return 1766570400;
}
EOF_CLOCK
cc -shared -fPIC -O2 -o "$work/clock.so" "$work/clock.c"

build() {
    local side="$1" commit="$2"
    mkdir -p "$work/$side/src"
    git -C "$root" archive "$commit" | tar -x -C "$work/$side/src"
    if ! { cmake -S "$work/$side/src" -B "$work/$side/build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF &&
           cmake --build "$work/$side/build" -j"$jobs" --target quillon; } >"$work/$side/build.log" 2>&1; then
        echo "building $commit failed:" >&2
        tail -20 "$work/$side/build.log" >&2
        exit 1
    fi
}

# Documents: NAME, the folder copied for each run, the main file within it, and its style.
docs=()
add_doc() { docs+=("$1"$'\t'"$2"$'\t'"$3"$'\t'"${4:-}"); }
mkdir -p "$work/docs/manual"
cp -r "$root/examples/." "$work/docs/manual/"
add_doc manual "$work/docs/manual" manual.tex
if [[ -f "$corpus/INDEX.tsv" ]]; then
    while IFS=$'\t' read -r folder main style _; do
        [[ "$folder" == folder || -z "$folder" ]] && continue
        add_doc "$folder" "$corpus/$folder" "$main" "$style"
    done <"$corpus/INDEX.tsv"
else
    echo "no $corpus/INDEX.tsv: the shared documents are left out" >&2
fi
for mb in $sizes; do
    mkdir -p "$work/docs/gen$mb"
    python3 "$root/bench/generate.py" "$mb" "$work/docs/gen$mb/manual.tex" 1
    add_doc "generated-${mb}MB" "$work/docs/gen$mb" manual.tex
done

modes=(rtf winhelp html xlp)
ext() { case "$1" in html) echo html ;; xlp) echo xlp ;; *) echo rtf ;; esac; }

# convert SIDE: runs every document in every mode with SIDE's build and records, per run,
# a checksum of every file in the run's folder, the output streams and the exit status.
convert() {
    local side="$1" entry name src main style mode twice run status base extra
    local quillon="$work/$side/build/quillon"
    for entry in "${docs[@]}"; do
        IFS=$'\t' read -r name src main style <<<"$entry"
        local variants=(plain)
        [[ -n "$macros" && "$style" == 2e ]] && variants+=(macros)
        for variant in "${variants[@]}"; do
            extra=()
            [[ "$variant" == macros ]] && extra=(-macros "$work/macros.ini")
            for mode in "${modes[@]}"; do
                for twice in "" -twice; do
                    run="$work/run"
                    rm -rf "$run"
                    mkdir -p "$run/out"
                    cp -r "$src/." "$run/doc/"
                    base="${main##*/}"
                    base="${base%.*}"
                    status=0
                    (cd "$run/doc/$(dirname "$main")" &&
                        LD_PRELOAD="$work/clock.so" exec "$quillon" "$(basename "$main")" "$run/out/$base.$(ext "$mode")" "-$mode" $twice "${extra[@]}" \
                            </dev/null >"$run/stdout" 2>"$run/stderr") || status=$?
                    echo "$status" >"$run/status"
                    local record="$work/$side/records/$name.$mode$twice"
                    [[ "$variant" == macros ]] && record+=".macros"
                    mkdir -p "$(dirname "$record")"
                    (cd "$run" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$record"
                done
            done
        done
    done
}

[[ -n "$macros" ]] && cp "$macros" "$work/macros.ini"
build old "$old" &
old_build=$!
build new "$new" &
new_build=$!
wait "$old_build"
wait "$new_build"
convert old
convert new

runs=0 differing=0 files=0
for record in "$work/old/records/"*; do
    name="$(basename "$record")"
    runs=$((runs + 1))
    files=$((files + $(wc -l <"$record")))
    if ! diff -q "$record" "$work/new/records/$name" >/dev/null; then
        differing=$((differing + 1))
        echo "DIFFERENT: $name"
        diff "$record" "$work/new/records/$name" | head -10 | sed "s/^/    /" || true
    fi
done
echo "$runs runs, $files files (outputs, working files left beside them, sources, stdout, stderr, exit status) compared: $differing runs differ"
echo "old $old"
echo "new $new"
((differing == 0))
