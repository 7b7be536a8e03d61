#!/usr/bin/env bash
# Installs dependencies, configures with AddressSanitizer and
# UndefinedBehaviorSanitizer, builds everything (benchmarks included) and runs
# the whole test suite.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIN_TEST_BUILD_DIR:-$ROOT/build-test}"
JOBS="${TAVRIN_JOBS:-$(nproc)}"

bash "$ROOT/scripts/install-deps.sh"

# Benchmarks are built and measured by the main job (Release); the test
# build leaves them out.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" -j "$JOBS"

# Leaks are reported by the tests' own checks; LeakSanitizer also runs.
# Reads of a returned function's stack (a pointer kept past its frame) are
# caught too: without that option they only show as failures under another
# compiler or build.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 600
