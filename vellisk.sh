#!/usr/bin/env bash
# Installs what is missing (Debian 12 packages), builds Vellisk and then:
#   ./vellisk.sh run     installs the application folder and starts Vellisk from it
#   ./vellisk.sh test    checks the formatting, runs the whole test suite, then again with
#                        AddressSanitizer and UBSan, then fuzzes the preferences reader
#   ./vellisk.sh bench   runs the benchmarks (see bench/)
# The application folder (executable, Resources/, Songs/, "Vellisk Preferences") is
# ${VELLISK_HOME:-$HOME/Vellisk}; building or cleaning never touches it, installing again
# replaces only the executable and the pictures.
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev fonts-dejavu-core mpg123 lame sox clang
          libclang-rt-14-dev clang-format python3)
[ "$mode" = bench ] && packages+=(nginx icecast2 ezstream curl ffmpeg iproute2)
# The desktop end-to-end test runs the program on its own X server and closes it as a window manager does.
[ "$mode" = test ] && packages+=(xvfb libx11-dev xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Each mode has its own build tree with its options given in full, so one mode never inherits
# another's cached choices (a tree configured without tests would run none).
build() { # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "$mode" in
  run)
    build build-run -DCMAKE_BUILD_TYPE=Release -DVELLISK_TESTS=OFF -DVELLISK_BENCH=OFF -DVELLISK_FUZZ=OFF
    home=${VELLISK_HOME:-$HOME/Vellisk}
    mkdir -p "$home/Resources"
    cp build-run/Vellisk/Vellisk "$home/Vellisk"
    cp build-run/Vellisk/Resources/* "$home/Resources/"
    echo "Application folder: $home"
    exec "$home/Vellisk"
    ;;
  test)
    .ci/check-format
    # Unit and end-to-end tests first, so a failure shows before the long fuzzing run.
    build build -DVELLISK_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLISK_SANITIZE=OFF -DVELLISK_BENCH=OFF \
      -DVELLISK_FUZZ=OFF
    (cd build && QT_QPA_PLATFORM=offscreen ctest --no-tests=error --output-on-failure -j "$jobs")
    build build-asan -DVELLISK_TESTS=ON -DVELLISK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
      -DVELLISK_BENCH=OFF -DVELLISK_FUZZ=OFF
    (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
      UBSAN_OPTIONS=print_stacktrace=1 ctest --no-tests=error --output-on-failure -j "$jobs")
    # libFuzzer over the preferences reader and Val, for a bounded time (clang, ASan, UBSan).
    build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVELLISK_FUZZ=ON -DVELLISK_TESTS=OFF -DVELLISK_BENCH=OFF \
      -DVELLISK_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Debug
    mkdir -p build-fuzz/corpus
    build-fuzz/tests/fuzz/preferences_fuzz -max_total_time="${VELLISK_FUZZ_SECONDS:-60}" -max_len=4096 \
      build-fuzz/corpus tests/fuzz/seeds
    ;;
  bench)
    build build-release -DCMAKE_BUILD_TYPE=Release -DVELLISK_TESTS=OFF -DVELLISK_BENCH=ON \
      -DVELLISK_SANITIZE=OFF -DVELLISK_FUZZ=OFF
    exec bench/run.sh build-release
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
