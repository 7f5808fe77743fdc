#!/usr/bin/env bash
# Installs what is missing and builds the release configuration into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDORV_WERROR=ON >/dev/null
cmake --build build -j2
