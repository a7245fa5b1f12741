#!/usr/bin/env bash
# Starts a processing run of the example installation in its interactive
# form under Xvfb, as "Start VXM processing" of the main window does, and
# writes a picture of the run's status window, cut to the window, while the
# run's scripts are running (by default docs/runwindow.png, the README's). For a person to look at; not part of the test
# suite.
# Usage: scripts/screenshot-run.sh BUILD_DIR [OUTPUT.PNG [SECONDS]]
# SECONDS (default 60) is the longest wait for running scripts.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: scripts/screenshot-run.sh BUILD_DIR [OUTPUT.PNG [SECONDS]]}" && pwd)"
out="${2:-$here/docs/runwindow.png}"
wait="${3:-60}"
"$here/scripts/deps.sh" --build-only xvfb xauth x11-utils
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
# The status file of the example's run (STATUS of GPSUSER/PAN/RUNVXM.INP):
# the window shows the same text.
status="$MENU_SCRATCH/CAMPAIGN/DEMO/OUT/DEMO.RUN"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1/examples/start" "$2" "$MENU_SCRATCH/RUN.INP" &
  menu=$!
  stop() { kill "$menu" 2>/dev/null || true; wait "$menu" 2>/dev/null || true; }
  # A script marked running ("<") in the status, and the window on the screen
  # (no window manager: the only viewable top-level window).
  geometry=""
  for ((tenth = 0; tenth < $5 * 10; tenth++)); do
    if [ -z "$geometry" ] && grep -qs "running *<" "$4"; then
      for id in $(xwininfo -root -children | awk "/^ +0x/ {print \$1}"); do
        info=$(xwininfo -id "$id")
        grep -q "IsViewable" <<<"$info" || continue
        geometry=$(awk "/Absolute upper-left X/ {x=\$4} /Absolute upper-left Y/ {y=\$4}
                        /Width:/ {w=\$2} /Height:/ {h=\$2} END {print x, y, w, h}" <<<"$info")
      done
    fi
    [ -n "$geometry" ] && break
    sleep 0.1
  done
  if [ -z "$geometry" ]; then
    echo "screenshot-run: no running script shown within $5 s" >&2
    stop
    exit 1
  fi
  # Time for the window to paint the status it was given.
  sleep 0.5
  "$2/tests/mainwin/screengrab" "$3" $geometry
  status=$?
  stop
  exit $status
' screenshot "$here" "$build" "$out" "$status" "$wait"
echo "$out"
