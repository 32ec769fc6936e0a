#!/usr/bin/env bash
# Fuzzes the readers of outside data with libFuzzer, in a clang build of its own (build-fuzz/).
#
#   tools/fuzz.sh TARGET SECONDS           fuzz one target for that long
#   tools/fuzz.sh --all SECONDS [JOBS]     every target for that long, JOBS at a time (default 3)
#   tools/fuzz.sh --list                   the targets
#
# Each target starts from its seeds (written by fuzz_seeds) and its regression inputs
# (tests/fuzz/regressions/<target>, those in tests/fuzz/known-failing.txt left out) and keeps
# what it finds worth keeping in build-fuzz/corpus/<target>. Crashes, leaks, timeouts and
# allocations beyond the limit go to build-fuzz/findings/<target>/; fuzzing goes on after one.
# The last lines printed give each target's executions, coverage and findings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-fuzz

usage() {
  echo "usage: tools/fuzz.sh TARGET SECONDS | --all SECONDS [JOBS] | --list" >&2
  exit 2
}

targets() {
  for f in tests/fuzz/fuzz_*.cpp; do
    f=${f##*/fuzz_}
    echo "${f%.cpp}"
  done
}

build() {
  bash tools/setup.sh --fuzz
  if [ ! -f "$out/build.ninja" ]; then
    cmake -S . -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
      -DKAVORIN_FUZZ=ON -DKAVORIN_WERROR=OFF >/dev/null
  fi
  cmake --build "$out" --parallel 3 --target fuzz_all
  rm -rf "$out/seeds"
  QT_QPA_PLATFORM=offscreen "$out/tests/fuzz/fuzz_seeds" "$out/seeds"
}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# fuzz_one TARGET SECONDS: runs the target, restarting it after a finding until the time is used.
fuzz_one() {
  local target=$1 seconds=$2
  local binary=$out/tests/fuzz/fuzz_$target
  [ -x "$binary" ] || { echo "no fuzz target $target" >&2; return 2; }
  local corpus=$out/corpus/$target findings=$out/findings/$target logs=$out/logs/$target
  local known=$out/known/$target
  mkdir -p "$corpus" "$findings" "$logs" "$out/seeds/$target"
  rm -rf "$known" && mkdir -p "$known"
  if [ -d "tests/fuzz/regressions/$target" ]; then
    for f in tests/fuzz/regressions/"$target"/*; do
      grep -qxF "$target/${f##*/}" tests/fuzz/known-failing.txt || cp "$f" "$known/"
    done
  fi
  local start=$SECONDS runs=0 execs=0 status=ok
  while :; do
    local left=$((seconds - (SECONDS - start)))
    [ "$left" -gt 0 ] && [ "$runs" -lt 5 ] || break
    local log=$logs/run$runs.log
    runs=$((runs + 1))
    if ! "$binary" "$corpus" "$out/seeds/$target" "$known" -max_total_time="$left" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$log" 2>&1; then
      status=findings
    fi
    local n
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    execs=$((execs + ${n:-0}))
    [ "$status" = findings ] || break
  done
  local last
  last=$(grep -hE '^#[0-9]+.*cov:' "$logs"/run*.log | tail -1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*/\1/')
  local found
  found=$(find "$findings" -type f | wc -l)
  echo "$target: $execs executions, $last, $found findings$( [ "$found" -gt 0 ] && echo " in $findings")"
}

case "${1:-}" in
  --list) targets ;;
  --all)
    [ $# -ge 2 ] || usage
    seconds=$2 jobs=${3:-3}
    build
    rm -rf "$out/logs"
    summary=$out/summary.txt
    : >"$summary"
    for t in $(targets); do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
      fuzz_one "$t" "$seconds" >>"$summary" &
    done
    wait
    sort "$summary"
    ! grep -qv ' 0 findings' "$summary"
    ;;
  -*|"") usage ;;
  *)
    [ $# -eq 2 ] || usage
    build
    fuzz_one "$1" "$2" | tee "$out/summary-$1.txt"
    grep -q ' 0 findings' "$out/summary-$1.txt"
    ;;
esac
