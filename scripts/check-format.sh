#!/usr/bin/env bash
# Fails when C++ lines changed since the merge base with main are not as
# clang-format (.clang-format) writes them; lines nobody touched are left
# alone. Without that history (a shallow clone, no main) it says so and
# checks nothing. DORV_FORMAT_BASE names another base.
set -euo pipefail
cd "$(dirname "$0")/.."

base=""
for ref in "${DORV_FORMAT_BASE:-}" origin/main main; do
  [ -n "$ref" ] || continue
  if git rev-parse --verify --quiet "$ref^{commit}" >/dev/null &&
     base=$(git merge-base HEAD "$ref" 2>/dev/null); then
    break
  fi
  base=""
done
if [ -z "$base" ]; then
  echo "check-format: no merge base with main in this clone; formatting not checked"
  exit 0
fi

diff=$(git clang-format --diff --extensions cpp,hpp,h,cc "$base" -- 2>&1 || true)
if grep -q '^diff --git' <<<"$diff"; then
  echo "$diff"
  echo "check-format: the lines above differ from clang-format's layout;" \
       "run: git clang-format $base" >&2
  exit 1
fi
echo "check-format: changed lines since $(git rev-parse --short "$base") are formatted"
