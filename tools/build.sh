#!/usr/bin/env bash
# One entry for the README's commands:
#   tools/build.sh run    install what is missing, build, start the program
#   tools/build.sh test   install what is missing, build, run every test
#   tools/build.sh bench  install what is missing, build and run the benchmarks
set -euo pipefail
mode=${1:-test}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VK_BUILD_DIR:-$root/build}

install_deps() {
  local wanted=() missing=()
  mapfile -t wanted < <(grep -v '^\s*#' "$root/tools/deps.txt" | sed '/^\s*$/d')
  if [ "$mode" = bench ] && [ -f "$root/tools/deps-bench.txt" ]; then
    mapfile -t -O "${#wanted[@]}" wanted < <(grep -v '^\s*#' "$root/tools/deps-bench.txt" | sed '/^\s*$/d')
  fi
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
  fi
}

configure_and_build() {
  local bench=OFF
  [ "$mode" = bench ] && bench=ON
  cmake -S "$root" -B "$build" -G Ninja -DVK_BUILD_BENCH=$bench
  cmake --build "$build" -j "$(nproc)"
}

install_deps
configure_and_build
case "$mode" in
  run)
    exe="$build/bin/vendrakor"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found. Start the program under Xvfb: xvfb-run -a ${exe#$PWD/}"
      exit 1
    fi
    exec "$exe"
    ;;
  test)
    cd "$build"
    ctest --output-on-failure -j "$(nproc)" --timeout 600
    ;;
  bench)
    for b in "$build"/bench/*; do
      [ -x "$b" ] && [ -f "$b" ] && "$b"
    done
    ;;
  *) echo "usage: tools/build.sh run|test|bench" >&2; exit 2 ;;
esac
