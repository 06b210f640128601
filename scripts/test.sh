#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with the end-to-end runs in tmux and
# the install and package checks; then a Release build (the optimiser warns about more) with
# the unit and integration tests and the package check (its programs hardened); then the unit
# and integration tests again under AddressSanitizer and UBSan.
# Warnings are errors in all three.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNXU_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZARNXU_WERROR=ON >/dev/null
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs" -LE e2e

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZARNXU_SANITIZE=ON -DZARNXU_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE 'e2e|package'
