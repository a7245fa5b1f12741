#!/usr/bin/env bash
# Instructions up to the first frame (callgrind, offscreen: everything the
# process ran before it first hands a painted window to the screen), for an
# empty QMainWindow, the furnished window of bench_firstpaint, the main
# window without a file and with a generated file of 1,000 and of 10,000
# keywords (as firstpaint.sh opens them). The counts do not depend on the
# load of the machine, where the wall times of firstpaint.sh do.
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
# process is ended once that part is written.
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
  if [ -s "$out.1" ]; then
    printf '%-40s %14s\n' "$name" "$(sed -n 's/^totals: *//p' "$out.1" | head -n 1)"
  else
    printf '%-40s %14s\n' "$name" "no frame"
  fi
}

printf '%-40s %14s\n' form instructions
count "empty QMainWindow" "$build/bench/bench_firstpaint" --empty 20 20 "$width" "$height"
count "furnished window" "$build/bench/bench_firstpaint" --furnished 20 20 "$width" "$height"
builds=("$build")
[ -z "$other" ] || builds+=("$other")
for b in "${builds[@]}"; do
  count "no file, $(basename "$b")" "$b/menu" "$menuFile"
done
for keywords in ${FILE_KEYWORDS-1000 10000}; do
  mode="$(openMode "$keywords")"
  for b in "${builds[@]}"; do
    count "$keywords keywords, $(basename "$b")" "$b/menu" "$menuFile" "$mode"
  done
done
