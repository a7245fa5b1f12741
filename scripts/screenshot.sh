#!/usr/bin/env bash
# Starts the built menu on the example installation under Xvfb, with the
# survey program's input file (or the one named) open, and writes a picture
# of the main window to a PNG file (by default docs/mainwin.png, the
# README's picture). For a person to look at; not part of the test suite.
# Usage: scripts/screenshot.sh BUILD_DIR [OUTPUT.PNG [INPUT_FILE]]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: scripts/screenshot.sh BUILD_DIR [OUTPUT.PNG [INPUT_FILE]]}" && pwd)"
out="${2:-$here/docs/mainwin.png}"
survey='${MENU_EXAMPLE}/GPSUSER/PAN/SURVEY.INP'
input="${3:-$survey}"
"$here/scripts/deps.sh" --build-only xvfb xauth
cmake --build "$build" --target menu menuaux programs screengrab
# A scratch directory of its own, so the picture shows the installation as
# shipped, not what earlier sessions changed.
export MENU_SCRATCH="$(mktemp -d)"
trap 'rm -rf "$MENU_SCRATCH"' EXIT
# The mode file opens the main window on one input file, as the interactive
# start does (examples/start passes it on to the menu).
cat > "$MENU_SCRATCH/OPEN.INP" <<MODE
MODUS 1  "INTERACTIVE"

INP_FILE_NAME 1  "$input"
MODE
unset QT_QPA_PLATFORM
# A sanitizer build: the X11 plugin's D-Bus buffer is not ours.
export LSAN_OPTIONS="suppressions=$here/tests/panels/lsan-xcb.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The window sits at (20, 20) with the size its menu file gives; no window
# manager draws a frame around it.
read -r width height < <(sed -n 's/^MAIN_WIDTH 1  "\([0-9]*\)"/\1/p; s/^MAIN_HEIGHT 1  "\([0-9]*\)"/\1/p' \
  "$here/examples/GPSUSER/PAN/MENU.INP" | paste -s -d ' ')
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1/examples/start" "$2" "$MENU_SCRATCH/OPEN.INP" &
  menu=$!
  # Time for the window to come up and draw its panel.
  sleep 4
  "$2/tests/mainwin/screengrab" "$3" 20 20 "$4" "$5"
  status=$?
  kill "$menu" 2>/dev/null || true
  wait "$menu" 2>/dev/null || true
  exit $status
' screenshot "$here" "$build" "$out" "$width" "$height"
echo "$out"
