#!/bin/sh
# Builds the programs with every optional library left out (libvips, FreeType and fontconfig,
# cpp-httplib), as on a machine without them, and checks that the build says what it lacks,
# builds the rest, links none of them, and that each program says what this build cannot do.
#
#   reduced_build_test.sh SOURCE_DIR CMAKE
#
# Exit status 0 when every check passed, 1 on the first failure, 77 (skipped) when a tool is
# missing. Everything lives under one temporary directory, removed on every path.
set -eu

source=$1
cmake=$2

. "$(dirname "$0")/shell_support.sh"
need ldd libc-bin

# expect_run STATUS TEXT COMMAND...: the command ends with STATUS and says TEXT (on either stream).
expect_run() {
    want_status=$1
    want_text=$2
    shift 2
    status=0
    (cd "$work" && unshare -n "$@") >"$work/said" 2>&1 </dev/null || status=$?
    [ "$status" -eq "$want_status" ] || { cat "$work/said" >&2; fail "status $status, not $want_status: $*"; }
    grep -qF -- "$want_text" "$work/said" || { cat "$work/said" >&2; fail "no '$want_text' from: $*"; }
}

build=$work/build
"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPANEL_TESTS=OFF -DPANEL_SANITIZE=OFF \
    -DPANEL_WITH_VIPS=OFF -DPANEL_WITH_FREETYPE=OFF -DPANEL_WITH_HTTP=OFF >"$work/configure" 2>&1 ||
    { cat "$work/configure" >&2; fail "configure failed"; }
for lack in "PANEL_WITH_VIPS is OFF" "PANEL_WITH_FREETYPE is OFF" "PANEL_WITH_HTTP is OFF: panelsim serves no page (--http) and paneld is not built"; do
    grep -qF "$lack" "$work/configure" || { cat "$work/configure" >&2; fail "configure did not say: $lack"; }
done
"$cmake" --build "$build" -j "$(nproc)" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "build failed"; }

bin=$build/bin
for program in panelpush glyphrow panelsim; do
    [ -x "$bin/$program" ] || fail "$program was not built"
done
[ ! -e "$bin/bdf2glyphrow" ] || fail "bdf2glyphrow was built without FreeType"
[ ! -e "$bin/paneld" ] || fail "paneld was built without cpp-httplib"
[ -z "$(find "$build" -name 'panelpush-pictures*')" ] || fail "the picture module was built without libvips"
if ldd "$bin/panelpush" "$bin/panelsim" | grep -E "libvips|libglib|libfreetype|libfontconfig|httplib"; then
    fail "a program links a library that this build leaves out"
fi

# What every build does still works; what this one lacks is said in one line.
expect_run 0 "Converting to binary image ..." "$bin/panelpush" "$source/examples/hello.rgb" hello.bin
cp "$source/examples/palette.gif" "$work/palette.png"
expect_run 255 "palette.png: this build of panelpush reads no PNG pictures" "$bin/panelpush" palette.png out.bin
expect_run 1 "this build draws no text" "$bin/panelpush" -t hello out.bin
expect_run 2 "this build serves no page" "$bin/panelsim" --http=8080 127.0.0.1
expect_run 0 "hello.bin" "$bin/panelsim" show --text hello.bin
echo "reduced build: built without the optional libraries, and says what it lacks"
