#!/usr/bin/env bash
# The main window's first paint against an empty QMainWindow of the same
# place and size, under Xvfb with a black screen and no window manager:
# ROUNDS rounds, the two started in turn (bench_firstpaint). The menu opens
# the example installation's main window as examples/start does, started
# through menu, which runs it in the window module; then the same
# window opened with a generated input file of 1,000 and of 10,000
# keywords (a mode file with MODUS "INTERACTIVE", as examples/start passes
# it on), whose first panel is what the middle of the window shows. Beside
# each form of menu, which runs the window in its module, the same form of
# the window program bench_windowexec, started directly (the least a window
# program started by menu's exec could take) and through a copy of menu
# that execs it (the exec form), where they were built.
# Usage: bench/firstpaint.sh BUILD_DIR [ROUNDS [OTHER_BUILD_DIR]]
# With OTHER_BUILD_DIR, that build's menu is started in every round as well,
# each form beside this build's (for a comparison with another version);
# every other round runs the programs in the reverse order.
# FILE_KEYWORDS (default "1000 10000") chooses the files; empty: none.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: bench/firstpaint.sh BUILD_DIR [ROUNDS]}" && pwd)"
"$here/scripts/deps.sh" --build-only xvfb xauth
rounds="${2:-20}"
otherMenu=""
if [ -n "${3:-}" ]; then otherMenu="$(cd "$3" && pwd)/menu"; fi
. "$here/bench/windowscratch.sh"
needWindowBuild "$build"
if [ -n "$otherMenu" ] && [ ! -x "$otherMenu" ]; then echo "firstpaint.sh: $otherMenu is missing" >&2; exit 1; fi
windowExec="$build/bench/bench_windowexec"
if [ ! -x "$windowExec" ]; then
  echo "firstpaint.sh: $windowExec is not built: its rows are left out" >&2
  windowExec=""
fi
windowScratch
execMenu="$(execFormMenu)"
if [ -n "$windowExec" ] && [ -z "$execMenu" ]; then
  echo "firstpaint.sh: $build/bench/execform/menuwin.so is not built: the exec form is left out" >&2
fi
# One form: this build's menu, the window program, the exec form, the
# other build's menu.
form() {
  programs+=("$build/menu" "$@")
  if [ -n "$windowExec" ]; then programs+=(-- "$windowExec" "$@"); fi
  if [ -n "$execMenu" ]; then programs+=(-- "$execMenu" "$@"); fi
  if [ -n "$otherMenu" ]; then programs+=(-- "$otherMenu" "$@"); fi
}
programs=()
form "$menuFile"
for keywords in ${FILE_KEYWORDS-1000 10000}; do
  mode="$(openMode "$keywords")"
  programs+=(--)
  form "$menuFile" "$mode"
done
unset QT_QPA_PLATFORM
read -r width height < <(sed -n 's/^MAIN_WIDTH 1  "\([0-9]*\)"/\1/p; s/^MAIN_HEIGHT 1  "\([0-9]*\)"/\1/p' \
  "$here/examples/GPSUSER/PAN/MENU.INP" | paste -s -d ' ')
xvfb-run -a -s "-screen 0 1280x1024x24 -br" \
  "$build/bench/bench_firstpaint" "$rounds" 20 20 "$width" "$height" \
  "${programs[@]}"
