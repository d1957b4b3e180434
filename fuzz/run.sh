#!/usr/bin/env bash
# Builds the GIF loader's libFuzzer targets with clang and runs each for a bounded time.
#   fuzz/run.sh SECONDS [BUILD_DIR]
# BUILD_DIR defaults to build-fuzz/ in the source tree; the corpus grows in BUILD_DIR/corpus
# from one run to the next. Any crash, leak, hang (10 s per input), memory blow-up or
# sanitizer report ends the run with a failure; the input is saved in BUILD_DIR/artifacts.
# Needs clang and libclang-rt-14-dev (Debian), and libgif-dev for the round-trip target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
build=${2:-$root/build-fuzz}

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz/run.sh: $tool is missing: apt-get install clang libclang-rt-14-dev" >&2
    exit 1
  fi
done

targets=(fuzz_lzw_decode fuzz_load_gif_image fuzz_gif_roundtrip)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPANEL_FUZZ=ON -DPANEL_SANITIZE=ON -DPANEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# Seeds: the committed ones (fuzz/make_seeds.py writes them) and the test fixtures.
seed_folders() {
  case $1 in
    fuzz_lzw_decode) echo "$root/fuzz/seeds/lzw" ;;
    fuzz_load_gif_image) echo "$root/fuzz/seeds/gif $root/tests/gif/fixtures" ;;
    fuzz_gif_roundtrip) echo "$root/fuzz/seeds/roundtrip" ;;
  esac
}

# A descriptor may declare 65535 x 65535 pixels: a 1 GiB image that the loader is allowed
# to allocate, hence the memory limit above libFuzzer's default of 2 GiB.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/$target.log
  mkdir -p "$corpus"
  rm -rf "$artifacts" && mkdir -p "$artifacts"
  for folder in $(seed_folders "$target"); do
    [ -d "$folder" ] && find "$folder" -maxdepth 1 -type f -exec cp -f {} "$corpus/" \;
  done
  echo "fuzz/run.sh: $target for ${seconds}s (log: $log)"
  status=0
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    echo "fuzz/run.sh: $target FAILED (status $status); the end of its log:" >&2
    tail -n 60 "$log" >&2
    ls -l "$artifacts" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: failures in ${failed[*]}; reproduce with $build/bin/TARGET ARTIFACT" >&2
  exit 1
fi
echo "fuzz/run.sh: no failures"
