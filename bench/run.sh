#!/usr/bin/env bash
# Times whole conversions of synthetic manuals of 1, 10 and 50 MB in every mode, with
# peak memory, against a line-by-line copy and any peer converters that are installed.
# usage: bench/run.sh [SIZES...]   (default: 1 10 50)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes=("$@")
((${#sizes[@]})) || sizes=(1 10 50)
build="$root/build-release"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF &&
       cmake --build "$build" -j"$(nproc)" --target quillon bench_copy; } >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    exit 1
fi
quillon="$build/quillon"

# measure LABEL COMMAND...: prints seconds and peak resident kilobytes
measure() {
    local label="$1"; shift
    local t0 t1 rss
    t0=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 || true
    rss=$(tail -1 "$work/rss")
    t1=$(date +%s.%N)
    echo "$label $(echo "$t1 - $t0" | bc -l) $rss"
}

printf '%-10s %-14s %10s %10s %12s %8s\n' size mode seconds MB/s peak_MiB xInput
for mb in "${sizes[@]}"; do
    tex="$work/manual$mb.tex"
    python3 "$root/bench/generate.py" "$mb" "$tex" 1
    bytes=$(stat -c %s "$tex")
    cd "$work"
    declare -A secs=()
    runs=(
        "copy|$build/bench_copy $tex $work/copy.out"
        "rtf|$quillon $tex $work/out.rtf -rtf"
        "winhelp|$quillon $tex $work/outw.rtf -winhelp"
        "html|$quillon $tex $work/out.html -html"
        "xlp|$quillon $tex $work/out.xlp -xlp"
        "rtf-twice|$quillon $tex $work/out2.rtf -rtf -twice"
    )
    command -v latex2rtf >/dev/null && runs+=("latex2rtf|latex2rtf -o $work/peer.rtf $tex")
    command -v pandoc >/dev/null && runs+=("pandoc-rtf|pandoc -f latex -t rtf -s -o $work/peer2.rtf $tex")
    command -v hevea >/dev/null && runs+=("hevea|hevea -o $work/peer.html $tex")
    for entry in "${runs[@]}"; do
        name="${entry%%|*}"; cmd="${entry#*|}"
        read -r _ s kb < <(measure "$name" $cmd)
        secs[$name]=$s
        printf '%-10s %-14s %10.3f %10.1f %12.1f %8.1f\n' "${mb}MB" "$name" "$s" \
            "$(echo "$bytes / 1000000 / $s" | bc -l)" "$(echo "${kb:-0} / 1024" | bc -l)" \
            "$(echo "${kb:-0} * 1024 / $bytes" | bc -l)"
    done
    [[ -n "${secs[latex2rtf]:-}" ]] && echo "  latex2rtf / quillon rtf: $(echo "${secs[latex2rtf]} / ${secs[rtf]}" | bc -l | cut -c1-6)"
    [[ -n "${secs[hevea]:-}" ]] && echo "  hevea / quillon html: $(echo "${secs[hevea]} / ${secs[html]}" | bc -l | cut -c1-6)"
    [[ -n "${secs[pandoc-rtf]:-}" ]] && echo "  pandoc / quillon rtf: $(echo "${secs[pandoc-rtf]} / ${secs[rtf]}" | bc -l | cut -c1-6)"
    unset secs
    cd "$root"
done
