#!/usr/bin/env bash
# Instructions up to the first frame (callgrind, offscreen: everything the
# process ran before it first hands a painted window to the screen), for an
# empty QMainWindow, the furnished window of bench_firstpaint, the main
# window without a file and with a generated file of 1,000 and of 10,000
# keywords (as firstpaint.sh opens them). The counts do not depend on the
# load of the machine, where the wall times of firstpaint.sh do.
# Each form of menu (which runs the window in its module) comes with three
# rows more: menu's own part before it hands over to the module (the total
# less what its calls of dlopen, dlsym and the module's entry ran); the same
# form started by the window program bench_windowexec, when it was built;
# and the sum of the two, the least a window program that menu started by
# exec would cost (the exec itself is not counted).
# Usage: bench/paintcounts.sh BUILD_DIR [OTHER_BUILD_DIR]
# With OTHER_BUILD_DIR, that build's window is counted in each form too.
# FILE_KEYWORDS (default "1000 10000") chooses the files; CALLGRIND_DIR
# keeps the profiles (default: a temporary directory, removed).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: bench/paintcounts.sh BUILD_DIR [OTHER_BUILD_DIR]}" && pwd)"
"$here/scripts/deps.sh" --build-only valgrind
other=""
if [ -n "${2:-}" ]; then other="$(cd "$2" && pwd)"; fi
. "$here/bench/windowscratch.sh"
needWindowBuild "$build"
[ -z "$other" ] || needWindowBuild "$other"
windowScratch
profiles="${CALLGRIND_DIR:-$MENU_SCRATCH/callgrind}"
mkdir -p "$profiles"
export QT_QPA_PLATFORM=offscreen
read -r width height < <(sed -n 's/^MAIN_WIDTH 1  "\([0-9]*\)"/\1/p; s/^MAIN_HEIGHT 1  "\([0-9]*\)"/\1/p' \
  "$here/examples/GPSUSER/PAN/MENU.INP" | paste -s -d ' ')

# Instructions before the first QBackingStore::flush of one command; the
# process is ended once that part is written. Sets $counted to the figure,
# empty when there was no frame.
count() {  # name command...
  local name="$1" out="$profiles/$1.cg" pid i
  shift
  rm -f "$out" "$out".*
  valgrind --tool=callgrind --callgrind-out-file="$out" "--dump-before=QBackingStore::flush*" \
    "$@" > /dev/null 2>&1 &
  pid=$!
  for ((i = 0; i < 1200; i++)); do
    [ -s "$out.1" ] && grep -q '^totals:' "$out.1" && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.5
  done
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  counted=""
  if [ -s "$out.1" ]; then
    counted="$(sed -n 's/^totals: *//p' "$out.1" | head -n 1)"
    printf '%-48s %14s\n' "$name" "$counted"
  else
    printf '%-48s %14s\n' "$name" "no frame"
  fi
}

# What the program $2 ran in the profile of count's row $1 before it handed
# over to the window module: the total less the calls from the program's
# own code to dlopen, dlsym and the module's entry, inclusive. In the
# callers' tree a function's block lists its callers ("<", each with what
# its calls cost), then the function ("*").
beforeHandOver() {  # name program
  callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$profiles/$1.cg.1" 2> /dev/null |
    awk -v object="[$2]" -v total="$counted" '
      /^ *$/ { n = 0; next }
      /^ *[0-9,]+ \( *[0-9.]+%\)  < / {
        if (substr($0, length($0) - length(object) + 1) == object) {
          v = $1; gsub(",", "", v); calls[n++] = v
        }
        next
      }
      /^ *[0-9,]+ \( *[0-9.]+%\)  \*  / {
        f = $0; sub(/ \[[^]]*\]$/, "", f); sub(/^.*:/, "", f)
        if (f ~ /^(dlopen|dlsym)(@@[A-Z0-9_.]+)?$/ || f == "menuWindowMain")
          for (i = 0; i < n; i++) handOver += calls[i]
        n = 0
      }
      END { if (handOver > 0) printf "%d\n", total - handOver }'
}

# One form: menu, its part before the hand-over, the window program, and
# the least the exec form would cost.
countForm() {  # form build arguments...
  local name b="$2" before=""
  name="$1, $(basename "$2")"
  shift 2
  count "$name" "$b/menu" "$@"
  if [ -n "$counted" ]; then
    before="$(beforeHandOver "$name" "$b/menu")"
    printf '%-48s %14s\n' "$name, menu before hand-over" "${before:-not found}"
  fi
  if [ ! -x "$b/bench/bench_windowexec" ]; then
    printf '%-48s %14s\n' "$name, window program" "not built"
    return
  fi
  count "$name, window program" "$b/bench/bench_windowexec" "$@"
  if [ -n "$counted" ] && [ -n "$before" ]; then
    printf '%-48s %14s\n' "$name, exec form at least" "$((before + counted))"
  fi
}

printf '%-48s %14s\n' form instructions
count "empty QMainWindow" "$build/bench/bench_firstpaint" --empty 20 20 "$width" "$height"
count "furnished window" "$build/bench/bench_firstpaint" --furnished 20 20 "$width" "$height"
builds=("$build")
[ -z "$other" ] || builds+=("$other")
for b in "${builds[@]}"; do
  countForm "no file" "$b" "$menuFile"
done
for keywords in ${FILE_KEYWORDS-1000 10000}; do
  mode="$(openMode "$keywords")"
  for b in "${builds[@]}"; do
    countForm "$keywords keywords" "$b" "$menuFile" "$mode"
  done
done
