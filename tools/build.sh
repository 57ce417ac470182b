#!/usr/bin/env bash
# One entry for the README's commands:
#   tools/build.sh run    install what is missing, build, start the program
#   tools/build.sh test   install what is missing, build, run every test
#   tools/build.sh bench  install what is missing, build and run the benchmarks
#   tools/build.sh asan   install what is missing, build with AddressSanitizer and
#                         UndefinedBehaviorSanitizer in build-asan/, run every test
#   tools/build.sh monkey the same build, then random clicks and keys into the program
#                         on a display of its own (VK_MONKEY_SECONDS, VK_MONKEY_SEED,
#                         VK_MONKEY_DISPLAY, VK_MONKEY_HANG_SECONDS)
#   tools/build.sh fuzz   install what is missing, build the fuzz targets with clang in
#                         build-fuzz/, run each over its seeds and a short fuzzing run
set -euo pipefail
mode=${1:-test}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VK_BUILD_DIR:-$root/build}
if [ "$mode" = asan ] || [ "$mode" = monkey ]; then
  build=${VK_ASAN_BUILD_DIR:-$root/build-asan}
fi
[ "$mode" = fuzz ] && build=${VK_FUZZ_BUILD_DIR:-$root/build-fuzz}
# The caller's parallel levels, as cmake and ctest read them themselves; else every core.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

install_deps() {
  local wanted=() missing=()
  mapfile -t wanted < <(grep -v '^\s*#' "$root/tools/deps.txt" | sed '/^\s*$/d')
  if [ "$mode" = bench ] && [ -f "$root/tools/deps-bench.txt" ]; then
    mapfile -t -O "${#wanted[@]}" wanted < <(grep -v '^\s*#' "$root/tools/deps-bench.txt" | sed '/^\s*$/d')
  fi
  [ "$mode" = monkey ] && wanted+=(xdotool)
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
  if [ "$mode" = fuzz ]; then
    # Only the fuzz targets and the libraries they link, all under the sanitizers.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVK_BUILD_FUZZ=ON -DVK_BUILD_TESTS=OFF
    cmake --build "$build" -j "$jobs" --target fuzz_targets
    return
  fi
  local bench=OFF
  local extra=()
  [ "$mode" = bench ] && bench=ON
  if [ "$mode" = asan ] || [ "$mode" = monkey ]; then
    # Any finding ends the test that made it: nothing is only printed.
    local san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    extra=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS=$san -O1" "-DCMAKE_CXX_FLAGS=$san -O1"
           "-DCMAKE_EXE_LINKER_FLAGS=$san" "-DCMAKE_SHARED_LINKER_FLAGS=$san")
  fi
  cmake -S "$root" -B "$build" -G Ninja -DVK_BUILD_BENCH=$bench "${extra[@]}"
  cmake --build "$build" -j "$jobs"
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
    ctest --output-on-failure -j "$test_jobs" --timeout 600
    ;;
  asan)
    cd "$build"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}"
    ctest --output-on-failure -j "$test_jobs" --timeout 1800
    ;;
  monkey)
    # Debian's python3: it has python3-xlib.
    py=python3
    [ -x /usr/bin/python3 ] && py=/usr/bin/python3
    exec "$py" "$root/tools/monkey.py" run --bin "$build/bin" --seconds "${VK_MONKEY_SECONDS:-600}" \
      --seed "${VK_MONKEY_SEED:-1}"
    ;;
  fuzz)
    cd "$build"
    ctest --output-on-failure -L fuzz -j "$test_jobs" --timeout 1200
    ;;
  bench)
    for b in "$build"/bench/*; do
      [ -x "$b" ] && [ -f "$b" ] && "$b"
    done
    ;;
  *) echo "usage: tools/build.sh run|test|bench|asan|monkey|fuzz" >&2; exit 2 ;;
esac
