# Sourced by the window benchmarks: the scratch installation that
# examples/start sets up at its first start, made once so that every start
# measured is the menu's alone, and the mode files that open a generated
# input file of N keywords as examples/start passes it on (MODUS
# "INTERACTIVE"), whose first panel is what the middle of the window shows.
# Needs $here (the source tree) and $build (the build measured); sets
# $menuFile, the example installation's menu file. With a directory named,
# the scratch is made there and kept (pictures that show its file names
# compare across runs); else in a temporary directory, removed at the end.
# The programs started get the scratch's own runtime directory.
windowScratch() {
  if [ -n "${1:-}" ]; then
    export MENU_SCRATCH="$1"
    rm -rf "$MENU_SCRATCH"
    mkdir -p "$MENU_SCRATCH"
  else
    export MENU_SCRATCH="$(mktemp -d)"
    trap 'rm -rf "$MENU_SCRATCH"' EXIT
  fi
  export MENU_INSTALL="$here/examples"
  export MENU_EXAMPLE="$MENU_SCRATCH/example"
  export MENU_TOOLS="$build/tools"
  export USER="${USER:-$(id -un)}"
  # A runtime directory of its own, as a session has: without one every Qt
  # program started says on standard error that it took a default.
  export XDG_RUNTIME_DIR="$MENU_SCRATCH/runtime"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  mkdir -p "$MENU_SCRATCH/SCR" "$MENU_SCRATCH/PAN" "$MENU_SCRATCH/OUT" "$MENU_EXAMPLE"
  cp -r "$here/examples/CAMPAIGN" "$MENU_SCRATCH/"
  for part in GPSUSER GEN HLP; do cp -r "$here/examples/$part" "$MENU_EXAMPLE/"; done
  menuFile="$MENU_EXAMPLE/GPSUSER/PAN/MENU.INP"
}

# Writes the input file of $1 keywords and its mode file; prints the mode
# file's name. The generated files need only variables the example
# installation has.
openMode() {
  local input="$MENU_SCRATCH/FILE$1.INP" mode="$MENU_SCRATCH/OPEN$1.INP"
  "$build/bench/menu_benchgen" "$1" "$input"
  printf 'MODUS 1  "INTERACTIVE"\n\nINP_FILE_NAME 1  "%s"\n' "$input" > "$mode"
  echo "$mode"
}

# The exec form of the window forms, made in the scratch: a copy of menu
# beside the window module that execs the window program (bench/execform);
# prints the copy's name, nothing when that module or the window program
# was not built.
execFormMenu() {
  local dir="$MENU_SCRATCH/execform"
  [ -e "$build/bench/execform/menuwin.so" ] && [ -x "$build/bench/bench_windowexec" ] || return 0
  mkdir -p "$dir"
  cp "$build/menu" "$build/bench/execform/menuwin.so" "$dir/"
  echo "$dir/menu"
}

# The programs a window benchmark needs, checked, not built: it measures
# the build it is given.
needWindowBuild() {
  local f
  for f in menu menuwin.so tools/menuaux/menuaux bench/bench_firstpaint bench/menu_benchgen; do
    [ -e "$1/$f" ] || { echo "$(basename "$0"): $1/$f is missing: build menu, menuwin, menuaux, bench_firstpaint and menu_benchgen" >&2; exit 1; }
  done
}
