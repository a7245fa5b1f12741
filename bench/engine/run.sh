#!/usr/bin/env bash
# Measures the window-less processing run against make driving the same
# no-op client, on the graphs of gengraph.py. Run by hand, never by CI.
# Usage: bench/engine/run.sh BUILD_DIR [REPEATS]
# Environment: SHAPES (default "chain:1000 fanout:1000 fanout:4000 layered:1000 layered:10000"),
# SLOTS (default 8), BENCH_SCRATCH (default BUILD_DIR/bench-engine),
# DRIVERS (default "menu make"; "make+responder" is make starting the client
# in its protocol form against trivial_responder.py), MENU_WRAPPER (words put
# before the menu's command, e.g. a callgrind command line; the figures are
# then the wrapper's), SYSCALLS (default 1: after the timed runs, one more run
# of each driver under "strace -c", the driver's own process alone, for its
# system calls per script; 0 leaves it out), VXM_SERVER_HOST (default
# 127.0.0.1: the address the engine's clients and make's alike connect to,
# so that neither pays a name lookup the other does not).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR [REPEATS]}" && pwd)"
"$src/scripts/deps.sh" --build-only python3
repeats="${2:-5}"
slots="${SLOTS:-8}"
shapes="${SHAPES:-chain:1000 fanout:1000 fanout:4000 layered:1000 layered:10000}"
drivers="${DRIVERS:-menu make}"
for d in $drivers; do
  case "$d" in menu|make|make+responder) ;; *) echo "run.sh: unknown driver $d" >&2; exit 1 ;; esac
done
noop="$build/tools/scriptclient/noopclient"
for f in "$build/menu" "$noop" "$build/tools/menuaux/menuaux"; do
  [ -x "$f" ] || { echo "run.sh: $f is missing: build menu, noopclient and menuaux" >&2; exit 1; }
done
command -v make >/dev/null || { echo "run.sh: make is missing" >&2; exit 1; }
syscalls="${SYSCALLS:-1}"
if [ "$syscalls" != 0 ] && ! command -v strace >/dev/null; then
  echo "run.sh: strace is missing: SYSCALLS=0 leaves the system call counts out" >&2; exit 1
fi

# The scratch installation, as examples/run sets it up.
export MENU_INSTALL="$src/examples"
export MENU_SCRATCH="${BENCH_SCRATCH:-$build/bench-engine}"
export MENU_EXAMPLE="$MENU_SCRATCH/example"
export MENU_TOOLS="$build/tools"
export USER="${USER:-$(id -un)}"
export VXM_SERVER_HOST="${VXM_SERVER_HOST:-127.0.0.1}"
rm -rf "$MENU_SCRATCH"
mkdir -p "$MENU_SCRATCH/SCR" "$MENU_SCRATCH/PAN" "$MENU_SCRATCH/OUT" "$MENU_SCRATCH/CAMPAIGN" "$MENU_EXAMPLE"
cp -r "$src/examples/CAMPAIGN/"* "$MENU_SCRATCH/CAMPAIGN/"
for part in GPSUSER GEN HLP; do cp -r "$src/examples/$part" "$MENU_EXAMPLE/"; done
pan="$MENU_EXAMPLE/GPSUSER/PAN"
cp -r "$pan/OPT_PREP" "$pan/OPT_NOOP"
: > "$MENU_EXAMPLE/GPSUSER/SCRIPT/NOOP"
work="$MENU_SCRATCH/work"
mkdir -p "$work"
stamps="$work/stamps"

# CPU file: one row of SLOTS jobs whose template starts the no-op client
# (a list of one value stands on the name line).
cpu="$pan/CPU_BENCH.INP"
sed -e '/^LIST_OF_CPUS/,/## widget/c\
LIST_OF_CPUS 1  "LOCAL" "<COMMAND> --stamps '"$stamps"' <ARGV>" "LOCAL" "'"$slots"'" "" "600"\
  ## widget = uniline' "$pan/CPU_LOCAL.INP" > "$cpu"

runinput() {  # PCF file -> run input file
  sed -e 's|^PCF_FILE 1 .*|PCF_FILE 1  "'"$1"'"|' \
      -e 's|^CPU_FILE 1 .*|CPU_FILE 1  "'"$cpu"'"|' \
      -e 's|^NUM_SESS 1 .*|NUM_SESS 1  "1"|' \
      -e 's|^MAXSESS 1 .*|MAXSESS 1  "1"|' \
      -e 's|^SUPERVXM 1 .*|SUPERVXM 1  "0"|' \
      -e 's|^CPUUPDRATE 1 .*|CPUUPDRATE 1  "1"|' \
      -e 's|^VXM_CLIENT 1 .*|VXM_CLIENT 1  "'"$noop"'"|' \
      -e 's|^STATUS 1 .*|STATUS 1  "BENCH.RUN"|' \
      "$pan/RUNVXM.INP" > "$2"
}

# "wall own_cpu all_cpu exit_code" of one command, in seconds.
measure() { python3 "$here/measure.py" "$@"; }

# The run's own log: each run writes a numbered one, named after its run
# input file, into the campaign's OUT directory; its size and its "Waiting
# for CPU" lines go with the figures.
logs="$MENU_SCRATCH/CAMPAIGN/DEMO/OUT"

runmenu() {  # shape name -> "wall own_cpu all_cpu exit_code log_bytes=N waiting_lines=N"
  local mode="$MENU_SCRATCH/SCR/RUNVXM_MODE.INP" m log
  printf 'RUN_VXM 1  "%s"\n\nPRINT_PID 1  "1"\n' "$work/$1.INP" > "$mode"
  rm -f "$stamps" "$logs/$1".L*
  m=$(measure ${MENU_WRAPPER:-} "$build/menu" "$pan/MENU.INP" "$mode")
  log=$(ls -t "$logs/$1".L* 2>/dev/null | head -n 1)
  if [ -n "$log" ]; then
    echo "$m log_bytes=$(stat -c %s "$log") waiting_lines=$(grep -c 'Waiting for CPU' "$log" || true)"
  else
    echo "$m log_bytes=none"
  fi
}

runmake() {
  rm -f "$stamps"
  measure ${MAKE_WRAPPER:-} make -s -r -R -j "$slots" -f "$work/$1.mk" NOOP="$noop" STAMPS="$stamps" all
}

# The responder runs outside the measured command: the figures are make's,
# its own CPU time is added to the raw line ("responder CONNECTIONS CPU_S").
runresponder() {
  local portfile="$work/responder.port" out="$work/responder.out" rpid port k i
  rm -f "$stamps" "$portfile"
  python3 "$here/trivial_responder.py" "$portfile" > "$out" &
  rpid=$!
  for ((i = 0; i < 300; i++)); do [ -s "$portfile" ] && break; sleep 0.1; done
  port=$(cat "$portfile" 2>/dev/null || echo 0)
  k=$(measure ${MAKE_WRAPPER:-} make -s -r -R -j "$slots" -f "$work/$1.protocol.mk" NOOP="$noop" STAMPS="$stamps" \
        HOST="$VXM_SERVER_HOST" PORT="$port" all)
  kill -TERM "$rpid"
  wait "$rpid" || true
  echo "$k responder $(cat "$out")"
}

# System calls of the driver's own process (no -f: exec keeps the process,
# so the menu's hand-over to the engine is followed, its clients are not):
# "calls_per_script name=calls_per_script ..." of the five most frequent.
countsyscalls() {  # shape name, driver, count
  local out="$work/$1.$2.strace"
  local wrap="strace -c -U name,calls -S calls -o $out"
  rm -f "$out"
  case "$2" in
    menu) MENU_WRAPPER="$wrap" runmenu "$1" > /dev/null ;;
    make) MAKE_WRAPPER="$wrap" runmake "$1" > /dev/null ;;
    make+responder) MAKE_WRAPPER="$wrap" runresponder "$1" > /dev/null ;;
  esac
  awk -v n="$3" '
    $2 ~ /^[0-9]+$/ && $1 != "total" && $1 !~ /^-/ { if (k < 5) top = top sprintf(" %s=%.1f", $1, $2 / n); k++ }
    $1 == "total" { total = $2 }
    END { printf "%.1f%s\n", total / n, top }' "$out"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "slots $slots, repeats $repeats"
dw=6
for d in $drivers; do ((${#d} > dw)) && dw=${#d}; done
printf "%-16s %-${dw}s %9s %9s %9s %10s %11s %7s %s\n" graph driver wall_s own_cpu_s all_cpu_s us/script own_us/scr valid note
for s in $shapes; do
  shape="${s%%:*}"; count="${s##*:}"; name="${shape}_$count"
  python3 "$here/gengraph.py" "$shape" "$count" "$work/$name" \
    $(case " $drivers " in *" make+responder "*) echo --protocol ;; esac)
  cp "$work/$name.PCF" "$MENU_EXAMPLE/GPSUSER/PCF/$name.PCF"
  runinput "$MENU_EXAMPLE/GPSUSER/PCF/$name.PCF" "$work/$name.INP"
  for d in $drivers; do : > "$work/$name.$d"; done
  for ((r = 1; r <= repeats; r++)); do
    # Interleaved, so that a change of the machine's load hits all alike.
    for d in $drivers; do
      case "$d" in
        menu) m=$(runmenu "$name") ;;
        make) m=$(runmake "$name") ;;
        make+responder) m=$(runresponder "$name") ;;
      esac
      v=$(python3 "$here/checkstamps.py" "$work/$name.edges" "$stamps" "$slots" 2>&1 | tr '\n' ' ') || v="INVALID: $v"
      # The check's verdict goes right after the exit code, where the tally looks.
      set -- $m
      rest="${*:5}"
      echo "$1 $2 $3 $4 $v${rest:+ $rest}" >> "$work/$name.$d"
    done
  done
  for d in $drivers; do
    f="$work/$name.$d"
    wall=$(cut -d' ' -f1 "$f" | median)
    own=$(cut -d' ' -f2 "$f" | median)
    all=$(cut -d' ' -f3 "$f" | median)
    per=$(echo "$wall * 1000000 / $count" | bc -l)
    ownper=$(echo "$own * 1000000 / $count" | bc -l)
    bad=$(grep -c -v ' 0 ok' "$f" || true)
    note="$(grep -m1 -v ' 0 ok' "$f" | cut -c1-120 || true)"
    if [ "$d" = menu ]; then
      lbytes=$(sed -n 's/.* log_bytes=\([0-9]*\).*/\1/p' "$f" | median)
      lwait=$(sed -n 's/.* waiting_lines=\([0-9]*\).*/\1/p' "$f" | median)
      note="log_bytes=${lbytes:-?} waiting_lines=${lwait:-?} lines/script=$(echo "${lwait:-0} / $count" | bc -l | cut -c1-6)${note:+ $note}"
    fi
    if [ "$d" = make+responder ]; then
      rcpu=$(sed -n 's/.* responder [0-9]* \([0-9.]*\)$/\1/p' "$f" | median)
      note="responder_cpu_s=$rcpu${note:+ $note}"
    fi
    printf "%-16s %-${dw}s %9.3f %9.3f %9.3f %10.0f %11.0f %7s %s\n" "$name" "$d" "$wall" "$own" "$all" "$per" "$ownper" \
      "$((repeats - bad))/$repeats" "$note"
  done
  if [ "$syscalls" != 0 ]; then
    for d in $drivers; do
      printf "%-16s %-${dw}s syscalls/script %s\n" "$name" "$d" "$(countsyscalls "$name" "$d" "$count")"
    done
  fi
done
echo "raw runs: $work/*.{${drivers// /,}} (wall own_cpu all_cpu exit_code check [responder connections cpu_s])"
