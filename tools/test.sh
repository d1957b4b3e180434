#!/usr/bin/env bash
# Builds everything and runs every test through CTest.
#   tools/test.sh             a normal build in build/
#   tools/test.sh --sanitize  AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
# A test that needs a missing tool is skipped and says what to install; with CI set, any
# skipped test fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=$root/build
options=()
if [ "${1:-}" = "--sanitize" ]; then
  build=$root/build-sanitize
  options=(-DPANEL_SANITIZE=ON)
  # A leak, a bad access or undefined behaviour ends the program with a report and a failure.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$log" || status=$?
[ "$status" -eq 0 ] || exit "$status"
if [ -n "${CI:-}" ] && grep -q "The following tests did not run" "$log"; then
  echo "test.sh: tests were skipped; CI runs every test (tools/install-test-deps.sh installs what they need)" >&2
  exit 1
fi
