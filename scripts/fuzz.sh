#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang (only the non-GUI libraries)
# and runs each for SECONDS seconds on a scratch copy of its seed corpus in fuzz/corpus/.
# Any crash, leak, sanitizer report or timeout fails the command; the input that caused it
# is kept under build/fuzz/artifacts/.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     e.g. scripts/fuzz.sh 10, scripts/fuzz.sh 600 pdb mrc
#
# QUORIN_FUZZ_JOBS: targets run at once (default: the number of cores, at most 4).
# QUORIN_FUZZ_TIMEOUT: seconds one input may take before it counts as a hang (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift

build=build/fuzz
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DQUORIN_FUZZ=ON -DQUORIN_TESTS=OFF -DQUORIN_BENCH=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log"
  exit 1
}
cmake --build "$build" --target quorin_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi

jobs=${QUORIN_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt 4 ] && jobs=4
timeout=${QUORIN_FUZZ_TIMEOUT:-10}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$PWD/$build/artifacts"
mkdir -p "$artifacts"

run_one() {
  local t=$1
  local bin="$build/fuzz/fuzz_$t"
  local corpus="$scratch/$t/corpus"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$t" ]; then cp -r "fuzz/corpus/$t/." "$corpus/"; fi
  local args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="$artifacts/$t-")
  if [ -f "fuzz/$t.dict" ]; then args+=(-dict="fuzz/$t.dict"); fi
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$bin" "${args[@]}" "$corpus" >"$scratch/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$scratch/$t.rc"
}

failed=()
started=()
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then
    echo "fuzz: no target $t"
    failed+=("$t")
    continue
  fi
  run_one "$t" &
  started+=("$t")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

for t in "${started[@]}"; do
  if [ "$(cat "$scratch/$t.rc" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log" | tail -1)
    echo "fuzz: $t ran ${runs:-?} inputs in ${seconds}s, no finding"
  else
    echo "fuzz: $t FAILED; the end of its log:"
    tail -n 60 "$scratch/$t.log"
    ls "$artifacts" | sed -n "s/^\($t-.*\)/  kept input: $build\/artifacts\/\1/p"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets clean"
