#!/usr/bin/env bash
# Builds the programs the main window runs (menu, menurun, the window module
# menuwin.so and the stand-ins of the suite's programs; no tests, no benchmarks) into
# build/ and opens the main window on the example installation in examples/.
# Usage: scripts/run.sh [MODEM [HOST [PORT]]]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

# The window needs a display: said before the build, not after it. Only
# what is cheap to tell; the program itself tries the connection.
x_display_there() {
  # A local display: its socket, in the file system or the abstract one.
  local n
  n="$(sed -n 's/^\(unix\)\{0,1\}:\([0-9][0-9]*\)\(\.[0-9]*\)\{0,1\}$/\2/p' <<<"$DISPLAY")"
  if [ -n "$n" ] && ! command -v xdpyinfo >/dev/null 2>&1; then
    [ -S "/tmp/.X11-unix/X$n" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null
    return
  fi
  # A display on another host is told only by a connection: xdpyinfo
  # (x11-utils) makes one, installed with what the build needs.
  command -v xdpyinfo >/dev/null 2>&1 || "$here/scripts/deps.sh" --build-only x11-utils >&2 || return 0
  xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
}
wayland_display_there() {
  local socket="$WAYLAND_DISPLAY"
  [ "${socket#/}" != "$socket" ] || socket="${XDG_RUNTIME_DIR:-}/$socket"
  [ -S "$socket" ]
}
display_problem() {
  local platform="${QT_QPA_PLATFORM:-}"
  platform="${platform%%[:;]*}"
  local x="${DISPLAY:-}" wayland="${WAYLAND_DISPLAY:-}"
  case "$platform" in
    xcb)
      [ -n "$x" ] || { echo "no display (DISPLAY is not set)"; return; }
      x_display_there || echo "cannot connect to display $x" ;;
    wayland*)
      WAYLAND_DISPLAY="${wayland:-wayland-0}" wayland_display_there ||
        echo "cannot connect to display ${wayland:-wayland-0}" ;;
    "")
      if [ -z "$x" ] && [ -z "$wayland" ]; then
        echo "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
      elif ! { [ -n "$x" ] && x_display_there; } && ! { [ -n "$wayland" ] && wayland_display_there; }; then
        echo "cannot connect to display ${x:-$wayland}"
      fi ;;
  esac
}
problem="$(display_problem)"
if [ -n "$problem" ]; then
  echo "Cannot open a window: $problem" >&2
  exit 1
fi

"$here/scripts/deps.sh" --build-only
build="$here/build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_BUILD_TESTS=OFF -DMENU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$here/examples/start" "$build" "$@"
