#!/usr/bin/env bash
# Fails when any C++ file in the tree is not as clang-format (.clang-format)
# writes it, and names the files; then checks the page with ESLint and
# Prettier (`npm run lint` in ui/). The whole tree is checked, so a file that
# drifted is caught whoever touched it last; `scripts/check-format.sh --fix`
# rewrites them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  (cd ui && npm run --silent format)
  exit 0
fi

unformatted=()
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -P2 -n8 sh -c 'for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh)
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '  %s\n' "${unformatted[@]}"
  echo "check-format: the files above differ from clang-format's layout;" \
       "run: scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} C++ files are formatted"
(cd ui && npm run --silent lint)
echo "check-format: the page passes ESLint and Prettier"
