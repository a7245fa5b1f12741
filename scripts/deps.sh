#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/deps.sh [--no-install-recommends] [--build-only] [--check] [PACKAGE...]
#   --build-only   only what building the programs and stand-ins needs (the
#                  window's command); without it also clang and its runtime,
#                  which the test command's fuzzing build needs
#   --check        install nothing: exit 1 when something is missing
#   PACKAGE...     further packages the calling script needs (xvfb, valgrind, …)
# --no-install-recommends is handed on to apt-get.
set -euo pipefail
apt_opts=()
build_only=0
check_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-install-recommends) apt_opts+=("$1"); shift ;;
    --build-only) build_only=1; shift ;;
    --check) check_only=1; shift ;;
    *) break ;;
  esac
done
pkgs=(cmake make g++ qt6-base-dev qt6-base-dev-tools libgl-dev zlib1g-dev)
[ "$build_only" -eq 1 ] || pkgs+=(clang libclang-rt-14-dev)
pkgs+=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$check_only" -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ]
  exit
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${apt_opts[@]}" "${missing[@]}"
fi
