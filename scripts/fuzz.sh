#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang 16 + libc++ + libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer) into build-fuzz/ and runs
# each for a bounded time, two at a time, starting from its seed corpus.
#   scripts/fuzz.sh [seconds per target, default 30] [target ...]
# New inputs go to build-fuzz/corpus/<target>/, crashes to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build-fuzz -j2

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

mkdir -p build-fuzz/crashes build-fuzz/logs
# Readable stacks when the symbolizer is there.
if [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
fi
run_one() {
  local target=$1 seconds=$2
  mkdir -p "build-fuzz/corpus/$target"
  local dict=()
  case $target in
    fuzz_url) dict=(-dict=fuzz/fuzz_url.dict) ;;
    fuzz_store_file|fuzz_chart_body|fuzz_granted) dict=(-dict=fuzz/json.dict) ;;
  esac
  if "build-fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 "${dict[@]}" \
       -artifact_prefix="build-fuzz/crashes/$target-" \
       "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"build-fuzz/logs/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "build-fuzz/logs/$target.log" | tail -n 1)s"
  else
    echo "fuzz $target: FAILED"
    tail -n 60 "build-fuzz/logs/$target.log"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_one "$@"' _ {} "$seconds"
