#!/usr/bin/env bash
# Starts a processing run of the example installation in its interactive
# form under Xvfb, as "Start processing run" of the main window does, and
# writes a picture of the run's status window while the run goes on.
# For a person to look at; not part of the test suite.
# Usage: scripts/screenshot-run.sh BUILD_DIR [OUTPUT.PNG [SECONDS]]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: scripts/screenshot-run.sh BUILD_DIR [OUTPUT.PNG [SECONDS]]}" && pwd)"
out="${2:-$build/runwindow.png}"
wait="${3:-8}"
"$here/scripts/deps.sh" --build-only xvfb xauth
cmake --build "$build" --target menu menuaux programs scriptclient screengrab
# A scratch directory of its own: the run writes into its campaign.
export MENU_SCRATCH="$(mktemp -d)"
trap 'rm -rf "$MENU_SCRATCH"' EXIT
# The mode file the main window writes for a processing run.
cat > "$MENU_SCRATCH/RUN.INP" <<MODE
MODUS 1  "INTERACTIVE"

RUN_VXM 1  "\${MENU_EXAMPLE}/GPSUSER/PAN/RUNVXM.INP"
MODE
unset QT_QPA_PLATFORM
export LSAN_OPTIONS="suppressions=$here/tests/panels/lsan-xcb.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The window sits at (50, 50); no window manager draws a frame around it.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1/examples/start" "$2" "$MENU_SCRATCH/RUN.INP" &
  menu=$!
  # Time for the run to start its sessions and write a status or two.
  sleep "$5"
  "$2/tests/mainwin/screengrab" "$3" 50 50 "$4" 460
  status=$?
  kill "$menu" 2>/dev/null || true
  wait "$menu" 2>/dev/null || true
  exit $status
' screenshot "$here" "$build" "$out" 760 "$wait"
echo "$out"
