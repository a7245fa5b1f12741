#!/usr/bin/env bash
# Runs every fuzz target for a fixed time on its seed corpus and fails on
# the first finding. Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# BUILD_DIR is a clang build with -DMENU_FUZZ=ON -DMENU_SANITIZE=ON; inputs
# that found new paths stay in BUILD_DIR/fuzz-corpus, findings go to
# BUILD_DIR/fuzz-findings and are named on the output.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}" && pwd)"
seconds="${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(inpfile session cpufile text tvxframe listing environment)
# A short quarantine keeps the memory of long runs low; leaks are findings.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=64:detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  findings="$build/fuzz-findings/$t"
  mkdir -p "$corpus" "$findings"
  echo "fuzzing $t for $seconds s"
  # Paths are absolute: the targets work in a scratch directory of their own.
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$here/corpus/$t" \
      > "$findings/log.txt" 2>&1; then
    status=1
    echo "FINDING in $t:"
    grep -E "property broken|ERROR|runtime error|SUMMARY" "$findings/log.txt" | head -5 || true
    for f in "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*; do
      [ -e "$f" ] || continue
      echo "  input: $f (replay: $build/fuzz/fuzz_$t $f)"
      # The build directory goes with the machine: the bytes themselves
      # reach the log, so a finding can be replayed from it anywhere.
      if [ "$(stat -c %s "$f")" -le 8192 ]; then
        echo "  bytes (base64 -d > finding):"
        base64 -w 76 "$f" | sed "s/^/    /"
      fi
    done
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$findings/log.txt" | sed "s/^/  /" || true
  fi
done
exit $status
