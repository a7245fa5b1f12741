#!/usr/bin/env bash
# Renders the panels of one of the example installation's input files (the
# survey program's unless another is named) to PNG files under Xvfb, for a
# person to look at. Not part of the test suite.
# Usage: tests/panels/panelshot.sh BUILD_DIR [OUTPUT_DIR [INPUT_FILE]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
example="$(cd "$here/../../examples" && pwd)"
build="$(cd "${1:?usage: tests/panels/panelshot.sh BUILD_DIR [OUTPUT_DIR [INPUT_FILE]]}" && pwd)"
out="${2:-$build/panelshots}"
input="${3:-$example/GPSUSER/PAN/SURVEY.INP}"
cmake --build "$build" --target panelshot menuaux
# The environment of examples/start: the example, a scratch copy of its
# campaign, and the stand-in programs.
export MENU_EXAMPLE="$example"
export MENU_SCRATCH="${MENU_SCRATCH:-$build/example-scratch}"
export MENU_TOOLS="$build/tools"
mkdir -p "$MENU_SCRATCH/SCR" "$MENU_SCRATCH/PAN" "$MENU_SCRATCH/OUT"
[ -d "$MENU_SCRATCH/CAMPAIGN" ] || cp -r "$example/CAMPAIGN" "$MENU_SCRATCH/"
unset QT_QPA_PLATFORM
# A sanitizer build: the X11 plugin's D-Bus buffer is not ours.
export LSAN_OPTIONS="suppressions=$here/lsan-xcb.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
xvfb-run -a -s "-screen 0 1600x1200x24" \
  "$build/tests/panels/panelshot" "$example/GPSUSER/PAN/MENU.INP" \
  "$input" "$out"
