#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
#   build/       the main tree (gcc, RelWithDebInfo): library, host, tools, tests, benchmarks
#   build-asan/  AddressSanitizer+UBSan builds of every gtest and of kiln-host
#   build-tsan/  ThreadSanitizer builds of the threaded tests
#   build-fuzz/  libFuzzer targets (clang, address+undefined)
# The main tree's ctest runs the other trees' executables as asan.*, tsan.* and fuzz.*.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh

JOBS=${KILN_JOBS:-$(nproc)}
ROOT=$PWD
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=$ROOT
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CCACHE_NOHASHDIR=1

# Tools stay on in the ASan tree: some tests are made with them. Only what the
# asan.* runs need is built (kiln_asan_tests).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_SANITIZE=address \
  -DKILN_BUILD_BENCH=OFF >/dev/null
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_SANITIZE=thread \
  -DKILN_BUILD_TOOLS=OFF -DKILN_BUILD_BENCH=OFF >/dev/null
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_SANITIZE=fuzzer \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKILN_BUILD_TOOLS=OFF -DKILN_BUILD_BENCH=OFF >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKILN_TSAN_DIR="$ROOT/build-tsan" -DKILN_FUZZ_DIR="$ROOT/build-fuzz" -DKILN_ASAN_DIR="$ROOT/build-asan" >/dev/null

cmake --build build -j "$JOBS"
cmake --build build-asan -j "$JOBS" --target kiln_asan_tests
cmake --build build-tsan -j "$JOBS" --target kiln_sanitized_tests
cmake --build build-fuzz -j "$JOBS" --target kiln_fuzz_targets

ctest --test-dir build --output-on-failure -j "$JOBS" "$@"
