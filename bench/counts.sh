#!/usr/bin/env bash
# Instruction counts of the benchmarks under callgrind, as a table with the
# ratio to the words floor at each size. Counts are
# repeatable where wall times are not (a machine shared with other work).
# Usage: bench/counts.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: bench/counts.sh BUILD_DIR}" && pwd)"
"$(dirname "$0")/../scripts/deps.sh" --build-only valgrind
"$build/bench/bench_core" -callgrind floor floorWords load evaluate save loadAndSave resolveVariables findFreeCpu 2>&1 |
  awk '
    /^RESULT : bench_core::/ {
      name = $3; sub(/^bench_core::/, "", name); sub(/\(\):.*/, "", name)
      tag = $0; sub(/^[^"]*"?/, "", tag); sub(/"?:$/, "", tag)
      getline; n = $1; gsub(/,/, "", n); count[name, tag] = n; if (!(name in seen)) { seen[name] = 1; order[++k] = name }
      tags[name] = tags[name] "|" tag
    }
    END {
      printf "%-14s %14s %14s %14s %10s %10s %10s\n", "figure", "1000", "10000", "100000", "/words1k", "/words10k", "/words100k"
      for (i = 1; i <= k; i++) {
        f = order[i]
        if (f == "resolveVariables" || f == "findFreeCpu") continue
        printf "%-14s %14.0f %14.0f %14.0f", f, count[f, "1000"], count[f, "10000"], count[f, "100000"]
        for (s = 1000; s <= 100000; s *= 10) printf " %10.2f", count["floorWords", s] ? count[f, s] / count["floorWords", s] : 0
        printf "\n"
      }
      printf "resolveVariables, 10 tokens: %.0f per call\n", count["resolveVariables", ""]
      n = split(substr(tags["findFreeCpu"], 2), t, "|")
      for (j = 1; j <= n; j++) printf "findFreeCpu, %s: %.0f per call\n", t[j], count["findFreeCpu", t[j]]
    }'
