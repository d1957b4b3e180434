# What the shell tests of this folder share; sourced after `set -eu`. It defines need, fail
# and run_logged, skips (status 77) a run that cannot make a network namespace of its own,
# and makes $work, one temporary directory that is removed on every path.

SKIPPED=77

# need TOOL PACKAGE: skips the test, naming the Debian package, when TOOL is missing.
need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "SKIPPED: needs $1: apt-get install -y $2"
        exit $SKIPPED
    fi
}

need unshare util-linux
if ! unshare -n true 2>/dev/null; then
    echo "SKIPPED: needs a network namespace of its own (unshare -n): run as root"
    exit $SKIPPED
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs a command with its output kept in $work/log; on failure shows the log and stops.
run_logged() {
    if ! "$@" >"$work/log" 2>&1; then
        cat "$work/log" >&2
        fail "command failed: $*"
    fi
}
