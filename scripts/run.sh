#!/usr/bin/env bash
# Builds the programs the main window runs (menu, menubatch, menurun, menuwin
# and the stand-ins of the suite's programs; no tests, no benchmarks) into
# build/ and opens the main window on the example installation in examples/.
# Usage: scripts/run.sh [MODEM [HOST [PORT]]]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh" --build-only
build="$here/build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_BUILD_TESTS=OFF -DMENU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$here/examples/start" "$build" "$@"
