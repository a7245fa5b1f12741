#!/usr/bin/env bash
# Renders the date dialog and the survey program's help page of the example
# installation to PNG files under Xvfb, for a person to look at. Not part
# of the test suite.
# Usage: scripts/dialogshot.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: scripts/dialogshot.sh BUILD_DIR [OUTPUT_DIR]}" && pwd)"
out="${2:-$build/dialogshots}"
"$here/scripts/deps.sh" --build-only xvfb xauth
cmake --build "$build" --target dialogshot
# The environment of examples/start, with a scratch directory of its own.
export MENU_SCRATCH="$(mktemp -d)"
trap 'rm -rf "$MENU_SCRATCH"' EXIT
. "$here/examples/env.sh" "$build"
unset QT_QPA_PLATFORM
# A sanitizer build: the X11 plugin's D-Bus buffer is not ours.
export LSAN_OPTIONS="suppressions=$here/tests/panels/lsan-xcb.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/panels/dialogshot" "$MENU_EXAMPLE/GPSUSER/PAN/MENU.INP" "$out"
