#!/usr/bin/env bash
# The README's test command and CI's job: installs what is missing, checks the
# include layering, builds everything into build/ and runs the whole test
# suite, then builds the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs it there too. All cores.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/install-deps.sh
scripts/check-layers.py --posix-strict

scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBK_SANITIZE=address,undefined -DBK_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# PackV3Layout.ChecksTilingAndNonces shrinks its child's address space until no
# thread can start, which leaves the address sanitizer no room for its own memory.
(cd build-asan && ctest --output-on-failure --parallel "$jobs" --timeout 900 \
  -E '^PackV3Layout\.ChecksTilingAndNonces$')
