#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# --no-install-recommends as the first argument is handed on to apt-get.
apt_opts=()
if [ "${1:-}" = --no-install-recommends ]; then apt_opts+=("$1"); shift; fi
pkgs=(cmake make g++ qt6-base-dev qt6-base-dev-tools libgl-dev zlib1g-dev clang libclang-rt-14-dev "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${apt_opts[@]}" "${missing[@]}"
fi
