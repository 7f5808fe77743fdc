#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build's
# whole suite, then every test without a window again under AddressSanitizer
# and UndefinedBehaviorSanitizer (the page's browser tests run no native code),
# then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
(cd build && ctest --output-on-failure -j2 --no-tests=error)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDORV_SANITIZE=ON -DDORV_WERROR=ON \
  -DDORV_BUILD_APP=OFF -DDORV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j2
(cd build-asan && ctest --output-on-failure -j2 --no-tests=error -E '^page_')

./scripts/fuzz.sh "${DORV_FUZZ_SECONDS:-30}"
