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

# Seeds: the committed ones (fuzz/make_seeds.py writes them), the GIF test fixtures and
# the regression inputs.
copy_seeds() {
  local target=$1 corpus=$2
  case $target in
    fuzz_lzw_decode) cp -f "$root"/fuzz/seeds/lzw/* "$corpus/" ;;
    fuzz_load_gif_image)
      cp -f "$root"/fuzz/seeds/gif/*.gif "$corpus/"
      if [ -d "$root/tests/gif/fixtures" ]; then
        find "$root/tests/gif/fixtures" -maxdepth 1 -name '*.gif' -exec cp -f {} "$corpus/" \;
      fi ;;
    fuzz_gif_roundtrip) cp -f "$root"/fuzz/seeds/roundtrip/* "$corpus/" ;;
  esac
  # Inputs that once made the target fail.
  if [ -d "$root/fuzz/seeds/regressions/$target" ]; then
    find "$root/fuzz/seeds/regressions/$target" -maxdepth 1 -type f -exec cp -f {} "$corpus/" \;
  fi
}

# A descriptor may declare 65535 x 65535 pixels: a 1 GiB image that the loader is allowed
# to allocate, hence the memory limit above libFuzzer's default of 2 GiB. Such inputs and
# long LZW strings take a second each under the sanitizers; the fuzzer is told to prefer
# the quicker inputs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/$target.log
  mkdir -p "$corpus"
  rm -rf "$artifacts" && mkdir -p "$artifacts"
  copy_seeds "$target" "$corpus"
  echo "fuzz/run.sh: $target for ${seconds}s (log: $log)"
  status=0
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -close_fd_mask=3 -entropic_scale_per_exec_time=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" \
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
