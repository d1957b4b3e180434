#!/usr/bin/env bash
# Builds the libFuzzer targets of the GIF loader, the animation player, the text renderer,
# the pictures' mapping and headers and the HTTP room's request heads with clang and runs
# each for a bounded time.
#   fuzz/run.sh SECONDS [BUILD_DIR]
#   FUZZ_WORKERS=L,G,R[,A[,T[,P[,H[,Q]]]]] fuzz/run.sh SECONDS [BUILD_DIR]
# BUILD_DIR defaults to build-fuzz/ in the source tree; the corpus grows in BUILD_DIR/corpus
# from one run to the next. Any crash, leak, hang (10 s per input), memory blow-up or
# sanitizer report ends the run with a failure; the input is saved in BUILD_DIR/artifacts.
# Without FUZZ_WORKERS the targets run one after the other, one process each. With it,
# they run at the same time, fuzz_lzw_decode in L processes, fuzz_load_gif_image in G,
# fuzz_gif_roundtrip in R, fuzz_gif_animation in A, fuzz_text_picture in T,
# fuzz_picture_mapping in P, fuzz_picture_headers in H and fuzz_request_head in Q, one each when
# A, T, P, H or Q is not given
# (libFuzzer's -jobs=N -workers=N on a shared corpus; each process's log is
# BUILD_DIR/logs/TARGET/fuzz-K.log), so L + G + R + A cores are busy for SECONDS; at the
# end each target's executions are summed. The long runs in fuzz/README.md were
# FUZZ_WORKERS=2,3,1 (six cores, before fuzz_gif_animation existed) and 2,3,1,1.
# Needs clang and libclang-rt-14-dev (Debian), and libgif-dev for the round-trip and the
# animation targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: [FUZZ_WORKERS=L,G,R[,A[,T[,P[,H[,Q]]]]]] fuzz/run.sh SECONDS [BUILD_DIR]" >&2
  exit 2
}
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then usage; fi
seconds=$1
build=${2:-$root/build-fuzz}
build=$(mkdir -p "$build" && cd "$build" && pwd)
workers=()
if [ -n "${FUZZ_WORKERS:-}" ]; then
  [[ $FUZZ_WORKERS =~ ^[0-9]+,[0-9]+,[0-9]+(,[0-9]+)?(,[0-9]+)?(,[0-9]+)?(,[0-9]+)?(,[0-9]+)?$ ]] || usage
  IFS=, read -r -a workers <<<"$FUZZ_WORKERS"
  # A split from before the animation, the text, the picture, the header or the head target
  # gives each missing one a process.
  while [ ${#workers[@]} -lt 8 ]; do workers+=(1); done
fi

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz/run.sh: $tool is missing: apt-get install clang libclang-rt-14-dev" >&2
    exit 1
  fi
done

targets=(fuzz_lzw_decode fuzz_load_gif_image fuzz_gif_roundtrip fuzz_gif_animation fuzz_text_picture
         fuzz_picture_mapping fuzz_picture_headers fuzz_request_head)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPANEL_FUZZ=ON -DPANEL_SANITIZE=ON -DPANEL_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target "${targets[@]}"

# Seeds: the committed ones (fuzz/make_seeds.py writes them), the GIF test fixtures and
# the regression inputs.
copy_fixtures() {
  local corpus=$1
  if [ -d "$root/tests/gif/fixtures" ]; then
    find "$root/tests/gif/fixtures" -maxdepth 1 -name '*.gif' -exec cp -f {} "$corpus/" \;
  fi
}

copy_seeds() {
  local target=$1 corpus=$2
  case $target in
    fuzz_lzw_decode) cp -f "$root"/fuzz/seeds/lzw/* "$corpus/" ;;
    fuzz_load_gif_image)
      cp -f "$root"/fuzz/seeds/gif/*.gif "$corpus/"
      copy_fixtures "$corpus" ;;
    fuzz_gif_roundtrip) cp -f "$root"/fuzz/seeds/roundtrip/* "$corpus/" ;;
    fuzz_gif_animation)
      # The damaged stills too: every image of an animation is read as the first one is.
      cp -f "$root"/fuzz/seeds/anim/*.gif "$root"/fuzz/seeds/gif/*.gif "$corpus/"
      copy_fixtures "$corpus" ;;
    fuzz_text_picture) cp -f "$root"/fuzz/seeds/text/* "$corpus/" ;;
    fuzz_picture_mapping) cp -f "$root"/fuzz/seeds/picture/* "$corpus/" ;;
    fuzz_picture_headers) cp -f "$root"/fuzz/seeds/headers/* "$corpus/" ;;
    fuzz_request_head) cp -f "$root"/fuzz/seeds/http/* "$corpus/" ;;
  esac
  # Inputs that once made the target fail.
  if [ -d "$root/fuzz/seeds/regressions/$target" ]; then
    find "$root/fuzz/seeds/regressions/$target" -maxdepth 1 -type f -exec cp -f {} "$corpus/" \;
  fi
}

# A descriptor may declare 65535 x 65535 pixels: a 1 GiB image that the loader is allowed
# to allocate, hence the memory limit above libFuzzer's default of 2 GiB. The loader
# touches only the rows it fills, but the sanitizer writes the shadow of the whole buffer
# (128 MiB) when it is allocated and again when it is freed; letting the shadow use huge
# pages makes that four times quicker (about 240 ms to 55 ms per such input) and changes
# nothing in what is detected. Such inputs and long LZW strings still take a tenth of a
# second or more each; the fuzzer is told to prefer the quicker inputs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:no_huge_pages_for_shadow=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target in `count` processes (0: not at all, "": one process, in the foreground).
run_target() {
  local target=$1 count=$2
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target log=$build/$target.log
  mkdir -p "$corpus"
  rm -rf "$artifacts" && mkdir -p "$artifacts"
  copy_seeds "$target" "$corpus"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -close_fd_mask=3
                 -entropic_scale_per_exec_time=1 -print_final_stats=1 -artifact_prefix="$artifacts/")
  # The animation target reads no more than MAX_INPUT_BYTES of an input (damaged LZW data
  # cost up to 4096 steps a code): no longer ones are made.
  if [ "$target" = fuzz_gif_animation ]; then options+=(-max_len=65536); fi
  if [ -z "$count" ]; then
    echo "fuzz/run.sh: $target for ${seconds}s (log: $log)"
    "$build/bin/$target" "${options[@]}" "$corpus" >"$log" 2>&1
  else
    local logs=$build/logs/$target
    rm -rf "$logs" && mkdir -p "$logs"
    echo "fuzz/run.sh: $target for ${seconds}s in $count processes (logs: $logs)"
    (cd "$logs" && "$build/bin/$target" -jobs="$count" -workers="$count" "${options[@]}" "$corpus" \
       >"$log" 2>&1)
  fi
}

# Says what the run of a target did; false when it found something.
report_target() {
  local target=$1 status=$2 count=$3
  local artifacts=$build/artifacts/$target log=$build/$target.log
  if [ -z "$count" ]; then
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    local logs=$build/logs/$target
    cat "$logs"/fuzz-*.log | awk -v target="$target" -v count="$count" -v seconds="$seconds" '
      /^stat::number_of_executed_units:/ { total += $2; each = each " " $2; done += 1 }
      /^stat::peak_rss_mb:/ { if ($2 > rss) rss = $2 }
      END { printf "%s: %d processes for %d s, %d executions (%s ), peak RSS %d MB, %d of %d finished\n",
                   target, count, seconds, total, each, rss, done, count }'
  fi
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    echo "fuzz/run.sh: $target FAILED (status $status); the end of its log:" >&2
    if [ -z "$count" ]; then tail -n 60 "$log" >&2; else grep -h -B5 -A40 -E 'ERROR|fuzz_[a-z_]+: ' "$build/logs/$target"/fuzz-*.log | head -n 120 >&2; fi
    ls -l "$artifacts" >&2
    return 1
  fi
}

failed=()
if [ ${#workers[@]} -eq 0 ]; then
  for target in "${targets[@]}"; do
    status=0
    run_target "$target" "" || status=$?
    report_target "$target" "$status" "" || failed+=("$target")
  done
else
  pids=()
  for i in "${!targets[@]}"; do
    if [ "${workers[$i]}" -gt 0 ]; then
      run_target "${targets[$i]}" "${workers[$i]}" &
      pids[$i]=$!
    fi
  done
  for i in "${!targets[@]}"; do
    [ "${workers[$i]}" -gt 0 ] || continue
    status=0
    wait "${pids[$i]}" || status=$?
    report_target "${targets[$i]}" "$status" "${workers[$i]}" || failed+=("${targets[$i]}")
  done
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: failures in ${failed[*]}; reproduce with $build/bin/TARGET ARTIFACT" >&2
  exit 1
fi
echo "fuzz/run.sh: no failures"
