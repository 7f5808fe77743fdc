#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over every program source of the
# build in build/ and fails on any finding. Tests, benchmarks and fuzz
# targets are left out: their framework macros (gtest, Google Benchmark)
# define globals and magic the checks were not written for.
#
# Debian 12's clang-tidy is 16, whose front end announces concepts as
# 201907L; libstdc++ 12 then hides <expected>. The compile commands are
# copied with the C++23 switch spelled for clang and the macro set to the
# level <expected> asks for, which clang 16 implements; asio is told that
# clang has co_await, which it detects for GCC only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: configure $build first" >&2; exit 2; }
command -v clang-tidy-16 >/dev/null || { echo "check-tidy: clang-tidy-16 is missing (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's/-std=c++23/-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -DASIO_HAS_CO_AWAIT=1/g' \
  "$build/compile_commands.json" >"$work/compile_commands.json"

root=$(pwd)
mapfile -t sources < <(git ls-files '*.cpp' | grep -v -E '(^|/)(tests|bench|fuzz)/' |
  while read -r f; do grep -q "\"$root/$f\"" "$work/compile_commands.json" && echo "$root/$f"; done)

# The optional-access check's data-flow analysis does not finish on the
# URL host parser's state machine (over a quarter of an hour of CPU, against
# seconds for every other check): that one file is read without it.
slow_for_optional_access="$root/net/url_host.cpp"
log="$work/tidy.log"
printf '%s\0' "${sources[@]}" | grep -z -v -x -F "$slow_for_optional_access" |
  xargs -0 -P"${DORV_TIDY_JOBS:-2}" -n4 clang-tidy-16 -p "$work" --quiet --warnings-as-errors='*' \
    >"$log" 2>/dev/null || true
clang-tidy-16 -p "$work" --quiet --warnings-as-errors='*' \
  --checks=-bugprone-unchecked-optional-access "$slow_for_optional_access" >>"$log" 2>/dev/null || true
if grep -q -E ': (warning|error): ' "$log"; then
  grep -E ': (warning|error): ' "$log" | sort -u
  echo "check-tidy: $(grep -E ': (warning|error): ' "$log" | sort -u | wc -l) findings" >&2
  exit 1
fi
echo "check-tidy: ${#sources[@]} sources, no findings"
