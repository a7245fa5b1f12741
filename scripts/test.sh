#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

# Each stage's time, printed when it ends, the failed one too.
stage=setup
stage_start=$SECONDS
next_stage() {
  echo "stage $stage: $((SECONDS - stage_start)) s"
  stage=$1
  stage_start=$SECONDS
}
trap 'echo "stage $stage: $((SECONDS - stage_start)) s (exit $?), all stages: $SECONDS s"' EXIT

"$here/scripts/deps.sh" xvfb xauth acl attr strace
build="$here/build-test"
next_stage build
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DMENU_SANITIZE=ON -DMENU_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
next_stage ctest
ctest --output-on-failure -j "$(nproc)"

# The example run through a one-node Slurm cluster and an sshd on the
# loopback address; it starts daemons, so only as root.
next_stage slurm
if [ "$(id -u)" -eq 0 ]; then
  "$here/scripts/slurm-test.sh" "$build"
else
  echo "slurm-test: left out, it needs root"
fi

# Fuzzing: every parser for a short fixed time, with clang's libFuzzer under
# ASan/UBSan in a build of its own; any finding fails.
next_stage fuzz
fuzzbuild="$here/build-fuzz"
cmake -S "$here" -B "$fuzzbuild" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMENU_FUZZ=ON -DMENU_SANITIZE=ON -DMENU_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzzbuild" --target fuzz_targets -j "$(nproc)"
"$here/fuzz/run.sh" "$fuzzbuild" 30
