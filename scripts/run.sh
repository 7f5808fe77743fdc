#!/usr/bin/env bash
# Installs what is missing, builds, and starts Dorv (its Demo instance needs no server).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/bin/dorv
