#!/bin/sh
# Builds the programs with every optional library left out (libvips, FreeType and fontconfig,
# cpp-httplib, libpng, giflib, libmosquitto), as on a machine without them, and checks that the build says what it lacks,
# builds the rest, links none of them, and that each program says what this build cannot do.
# Then builds panelpush with FreeType and fontconfig but without HarfBuzz and FriBidi, and
# checks that it says so in one line and draws text left to right as it stands.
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
    -DPANEL_WITH_VIPS=OFF -DPANEL_WITH_FREETYPE=OFF -DPANEL_WITH_HTTP=OFF -DPANEL_WITH_PNG=OFF \
    -DPANEL_WITH_GIFLIB=OFF -DPANEL_WITH_MQTT=OFF >"$work/configure" 2>&1 ||
    { cat "$work/configure" >&2; fail "configure failed"; }
for lack in "PANEL_WITH_VIPS is OFF" "PANEL_WITH_FREETYPE is OFF" \
    "PANEL_WITH_HTTP is OFF: panelsim serves no page (--http) and paneld is not built" \
    "PANEL_WITH_PNG is OFF" "PANEL_WITH_GIFLIB is OFF" "PANEL_WITH_MQTT is OFF"; do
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
[ -n "$(find "$build" -name 'libpaneld_mqtt.a')" ] || fail "paneld's MQTT room was not built without libmosquitto"
if ldd "$bin/panelpush" "$bin/panelsim" | grep -E "libvips|libglib|libfreetype|libfontconfig|httplib|libpng|libgif|mosquitto"; then
    fail "a program links a library that this build leaves out"
fi

# What every build does still works; what this one lacks is said in one line.
expect_run 0 "Converting to binary image ..." "$bin/panelpush" "$source/examples/hello.rgb" hello.bin
cp "$source/examples/palette.gif" "$work/palette.png"
expect_run 255 "palette.png: this build of panelpush reads no PNG pictures" "$bin/panelpush" palette.png out.bin
# A GIF taken as a picture needs libvips only to shrink: the 4 x 1 palette grows to fit.
cp "$source/examples/palette.gif" "$work/palette.gif"
expect_run 0 "GIF: picture 4 x 1, scaled to 80 x 20" "$bin/panelpush" -m palette.gif out.bin
expect_run 1 "this build draws no text" "$bin/panelpush" -t hello out.bin
expect_run 1 "out.png: this build of panelpush writes no PNG pictures (it has no libpng)" \
    "$bin/panelpush" "$source/examples/hello.rgb" out.png
expect_run 1 "out.gif: this build of panelpush writes no GIF pictures (it has no giflib)" \
    "$bin/panelpush" "$source/examples/hello.rgb" out.gif
[ ! -e "$work/out.png" ] && [ ! -e "$work/out.gif" ] || fail "a picture was written by a build that makes none"
expect_run 2 "this build serves no page" "$bin/panelsim" --http=8080 127.0.0.1
expect_run 0 "hello.bin" "$bin/panelsim" show --text hello.bin
if [ -x "$bin/paneld" ]; then
    ! ldd "$bin/paneld" | grep -q mosquitto || fail "paneld links libmosquitto in a build without it"
    # Refused at once, in one line, whatever status paneld gives a usage error.
    status=0
    (cd "$work" && unshare -n "$bin/paneld" --mqtt=127.0.0.1 127.0.0.1) >"$work/said" 2>&1 </dev/null || status=$?
    [ "$status" -ne 0 ] && grep -qF "this build speaks no MQTT" "$work/said" ||
        { cat "$work/said" >&2; fail "paneld --mqtt in a build without libmosquitto: status $status"; }
fi

# Text without shaping: one line says so; panelpush neither links nor opens HarfBuzz or FriBidi.
unshaped=$work/unshaped
"$cmake" -S "$source" -B "$unshaped" -DCMAKE_BUILD_TYPE=Release -DPANEL_TESTS=OFF -DPANEL_SANITIZE=OFF \
    -DPANEL_WITH_VIPS=OFF -DPANEL_WITH_HTTP=OFF -DPANEL_WITH_SHAPING=OFF >"$work/configure" 2>&1 ||
    { cat "$work/configure" >&2; fail "configure without shaping failed"; }
grep -qF "PANEL_WITH_SHAPING is OFF: panelpush draws text left to right, unshaped" "$work/configure" ||
    { cat "$work/configure" >&2; fail "configure did not say that text is not shaped"; }
[ "$(grep -c "draws text\|draws no text" "$work/configure")" -eq 1 ] ||
    { cat "$work/configure" >&2; fail "configure said more than one line about text"; }
"$cmake" --build "$unshaped" -j "$(nproc)" --target panelpush >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "build without shaping failed"; }
if ldd "$unshaped/bin/panelpush" | grep -E "libharfbuzz|libfribidi" || grep -qaE "libharfbuzz|libfribidi" "$unshaped/bin/panelpush"; then
    fail "panelpush without shaping links or opens HarfBuzz or FriBidi"
fi
expect_run 0 "Converting to binary image ..." "$unshaped/bin/panelpush" -t Hello hello.bin
# Hebrew stays in stored order: the ink of alef-bet begins with alef's ink, as alef alone
# draws it (shown right to left, bet would come first).
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
if [ -f "$dejavu" ]; then
    expect_run 0 "Converting" "$unshaped/bin/panelpush" -f "$dejavu:pixelsize=16" -t "$(printf '\327\220')" alef.bin
    expect_run 0 "Converting" "$unshaped/bin/panelpush" -f "$dejavu:pixelsize=16" -t "$(printf '\327\220\327\221')" alefbet.bin
    # The lit columns of a frame, from its first lit column on, as panelsim draws it.
    ink() { (cd "$work" && "$bin/panelsim" show --text "$1") | grep -v frame | awk '
        { rows[NR] = $0; n = index($0, "r"); if (n > 0 && (first == 0 || n < first)) first = n }
        END { for (i = 1; i <= NR; i++) if (index(rows[i], "r") > 0) print substr(rows[i], first, '"$2"') }'; }
    alef_width=$(ink alef.bin 80 | awk '{ sub(/\.+$/, ""); if (length > w) w = length } END { print w }')
    [ "$(ink alef.bin "$alef_width")" = "$(ink alefbet.bin "$alef_width")" ] ||
        fail "without shaping, alef-bet is not drawn in stored order"
fi
echo "reduced build: built without the optional libraries, and says what it lacks"
