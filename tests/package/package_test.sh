#!/bin/sh
# Builds the Debian package from a finished build tree, has lintian check it, unpacks it into a
# temporary root and runs what it installs: the programs on the bundled examples, the manual
# pages through both formatters, the copyright file and the changelog. Then checks that
# `cmake --install` lays out the same programs and pages.
#
#   package_test.sh BUILD_DIR SOURCE_DIR SANITIZE CMAKE CPACK
#
# Exit status 0 when every check passed, 1 on the first failure, 77 (skipped) when a tool is
# missing. Every temporary file lives under one directory that is removed on every path.
set -eu

build=$1
source=$2
sanitize=$3
cmake=$4
cpack=$5

SKIPPED=77

need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "SKIPPED: needs $1: apt-get install -y $2"
        exit $SKIPPED
    fi
}
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need mandoc mandoc
need man man-db
need gzip gzip
need unshare util-linux
need lintian lintian
need dpkg-parsechangelog dpkg-dev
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

# The manual pages in the source tree decide which pages a package must carry.
pages=$(cd "$source/man" && ls ./*.1 | sed 's|^\./||' | sort)
[ -n "$pages" ] || fail "no manual pages in $source/man"
PROGRAMS="bdf2glyphrow glyphrow panelpush panelsim"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
# The package's version: the release and the package's own revision.
package_version=$version-1
doc=./usr/share/doc/panelpush

# --- The package -------------------------------------------------------------------------

(cd "$build" && run_logged "$cpack" -G DEB -B "$work/package")
deb=$work/package/panelpush_${package_version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack wrote no $(basename "$deb"): $(ls "$work/package")"

field() {
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = panelpush ] || fail "Package field is '$(field Package)'"
[ "$(field Version)" = "$package_version" ] || fail "Version field is '$(field Version)', not $package_version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer field"
[ -n "$(field Section)" ] || fail "no Section field"
# A short description and a long one below it.
[ "$(field Description | wc -l)" -gt 1 ] || fail "the description has no long part"

# Only the C and C++ runtime, and in a sanitizer build the sanitizers' own runtime.
allowed="libc6 libgcc-s1 libstdc++6"
[ "$sanitize" = ON ] && allowed="$allowed libasan8 libubsan1"
# panelsim's page is served by cpp-httplib, a shared library, where the build has it.
grep -q '^PANEL_PAGE_BUILT:INTERNAL=ON$' "$build/CMakeCache.txt" && allowed="$allowed libcpp-httplib0.11"
depends=$(field Depends)
names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g')
echo "$names" | grep -qx libc6 || fail "Depends lacks libc6: '$depends'"
for dependency in $names; do
    case " $allowed " in
    *" $dependency "*) ;;
    *) fail "unexpected dependency $dependency in '$depends'" ;;
    esac
done

# Debian's package checker finds no error (warnings and notes are shown).
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || {
    cat "$work/lintian" >&2
    fail "lintian reports errors on $(basename "$deb")"
}
grep -v '^running with root privileges' "$work/lintian" || true

# Exactly the programs, the compressed pages, the copyright file and the changelog.
expected=$work/expected-files
{
    for program in $PROGRAMS; do echo "./usr/bin/$program"; done
    for page in $pages; do echo "./usr/share/man/man1/$page.gz"; done
    echo "$doc/copyright"
    echo "$doc/changelog.Debian.gz"
} | sort >"$expected"
dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/files"
if ! cmp -s "$expected" "$work/files"; then
    diff "$expected" "$work/files" >&2 || true
    fail "the package does not hold exactly the programs and the manual pages"
fi
for program in $PROGRAMS; do
    grep -qx "./usr/share/man/man1/$program.1.gz" "$work/files" || fail "the package has no manual page for $program"
done

root=$work/root
run_logged dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin

# --- The copyright file and the changelog --------------------------------------------------

copyright=$root/$doc/copyright
[ "$(sed -n 1p "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file does not begin with the Format line of copyright-format 1.0"
grep -qx 'Copyright: 2026 the panelpush authors' "$copyright" || fail "no Copyright field for the authors"
grep -qx 'License: Expat' "$copyright" || fail "no Expat (MIT) License field"
grep -qx 'Copyright (c) 2026 the panelpush authors' "$source/LICENSE" || fail "LICENSE lacks its copyright line"
# The stand-alone License paragraph holds the licence text of LICENSE, from "Permission" on.
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" >"$work/license.expected"
awk 'paragraph && /^ / { line = substr($0, 2); print (line == "." ? "" : line) }
     /^License: Expat$/ { count++; paragraph = count == 2 }' "$copyright" >"$work/license.packaged"
cmp -s "$work/license.expected" "$work/license.packaged" || {
    diff "$work/license.expected" "$work/license.packaged" >&2 || true
    fail "the copyright file's licence text differs from LICENSE"
}
gzip -dc "$root/$doc/changelog.Debian.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$package_version" ] ||
    fail "the changelog's latest entry is not $package_version: $(head -n 1 "$work/changelog")"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = panelpush ] || fail "the changelog is not panelpush's"

# Every program tells the release.
for program in $PROGRAMS; do
    [ "$("$bin/$program" --version)" = "$program $version" ] || fail "$program --version: $("$bin/$program" --version)"
    "$bin/$program" --help | grep -q '^Usage: ' || fail "$program --help prints no usage line"
done

# --- The installed programs on the bundled examples ---------------------------------------

out=$work/out
mkdir "$out"
# Output names are looked up as host names first: keep the lookup off every network.
(cd "$out" && run_logged unshare -n "$bin/panelpush" "$source/examples/hello.rgb" hello.bin </dev/null)
grep -qx 'Converting to binary image ...' "$work/log" || fail "no binary conversion line: $(cat "$work/log")"
(cd "$out" && run_logged unshare -n "$bin/panelpush" "$source/examples/hello.rgb" hello.c </dev/null)
grep -qx 'Converting to c source code ...' "$work/log" || fail "no C conversion line: $(cat "$work/log")"

[ "$(wc -c <"$out/hello.bin")" -eq 640 ] || fail "hello.bin is not 640 bytes"
[ "$(wc -l <"$out/hello.c")" -eq 43 ] || fail "hello.c is not 43 lines"
[ "$(sed -n 1p "$out/hello.c")" = '/* hello.c */' ] || fail "hello.c: comment line '$(sed -n 1p "$out/hello.c")'"
[ "$(sed -n 2p "$out/hello.c")" = 'const unsigned char hello[] PROGMEM = {' ] ||
    fail "hello.c: declaration '$(sed -n 2p "$out/hello.c")'"
[ "$(sed -n 43p "$out/hello.c")" = '};' ] || fail "hello.c: closing line '$(sed -n 43p "$out/hello.c")'"
# The two files hold the same frame.
od -An -v -tx1 "$out/hello.bin" | tr -s ' \n' '\n\n' | sed '/^$/d' >"$work/bin-bytes"
sed -n '3,42p' "$out/hello.c" | tr -s ', \n' '\n\n\n' | sed '/^$/d; s/^0x//' >"$work/c-bytes"
cmp -s "$work/bin-bytes" "$work/c-bytes" || fail "hello.c and hello.bin hold different frames"

# panelsim draws the frame file; its picture must be that of hello.rgb itself, each pixel
# lit where a component is 245 or more: . dark, r red, g green, y red and green.
run_logged "$bin/panelsim" show --text "$out/hello.bin"
sed 1d "$work/log" >"$work/drawn"
od -An -v -tu1 "$source/examples/hello.rgb" | awk '
    { for (i = 1; i <= NF; i++) v[n++] = $i }
    END {
        for (y = 0; y < 32; y++) {
            row = ""
            for (x = 0; x < 80; x++) {
                p = (y * 80 + x) * 3
                red = v[p] >= 245; green = v[p + 1] >= 245
                row = row (red && green ? "y" : red ? "r" : green ? "g" : ".")
            }
            print row
        }
    }' >"$work/picture"
if ! cmp -s "$work/picture" "$work/drawn"; then
    diff "$work/picture" "$work/drawn" >&2 || true
    fail "panelsim show does not draw the picture of hello.rgb"
fi

# glyphrow: one glyph whose table is known, then the bundled font when there is one.
printf '*    \n*    \n*    \n*    \n*    \n*    \n*    \n*****\n' >"$work/glyph.txt"
run_logged sh -c '"$1" <"$2"' sh "$bin/glyphrow" "$work/glyph.txt"
printf 'const unsigned char font[1][5] PROGMEM = {\n  {0xff, 0x01, 0x01, 0x01, 0x01}};\n' >"$work/glyph.expected"
cmp -s "$work/glyph.expected" "$work/log" || fail "glyphrow wrote: $(cat "$work/log")"
if [ -f "$source/examples/font.txt" ]; then
    run_logged sh -c '"$1" <"$2"' sh "$bin/glyphrow" "$source/examples/font.txt"
    glyphs=$(($(wc -l <"$source/examples/font.txt") / 8))
    [ "$glyphs" -gt 0 ] || fail "examples/font.txt holds no whole glyph"
    head -n 1 "$work/log" | grep -q "^const unsigned char font\[$glyphs\]\[5\] PROGMEM = {$" ||
        fail "glyphrow on font.txt: header '$(head -n 1 "$work/log")', expected $glyphs glyphs"
    [ "$(grep -c '^  {' "$work/log")" -eq "$glyphs" ] || fail "glyphrow on font.txt: not $glyphs glyph lines"
fi

# bdf2glyphrow feeds glyphrow: a one-glyph BDF font gives the same table as its drawing.
cat >"$work/one.bdf" <<'FONT'
STARTFONT 2.1
FONTBOUNDINGBOX 5 8 0 -1
CHARS 1
STARTCHAR L
ENCODING 76
BBX 5 8 0 -1
BITMAP
80
80
80
80
80
80
80
F8
ENDCHAR
ENDFONT
FONT
run_logged sh -c '"$1" --range=76-76 "$2" | "$3"' sh "$bin/bdf2glyphrow" "$work/one.bdf" "$bin/glyphrow"
cmp -s "$work/glyph.expected" "$work/log" || fail "bdf2glyphrow | glyphrow wrote: $(cat "$work/log")"

# --- The manual pages ----------------------------------------------------------------------

# Each shipped page is its source page with the release filled in, compressed. mandoc looks for the pages that one
# names in the system's manual tree and then in the current folder: lint them side by side.
lint=$work/lint/man1
mkdir -p "$lint"
for page in $pages; do
    gzip -dc "$root/usr/share/man/man1/$page.gz" >"$lint/$page"
    sed "s/@PROJECT_VERSION@/$version/" "$source/man/$page" >"$work/$page.configured"
    cmp -s "$work/$page.configured" "$lint/$page" || fail "the packaged $page differs from man/$page"
    grep -qx "\.Os panelpush $version" "$lint/$page" || fail "$page does not name release $version in its .Os line"
done
for page in $pages; do
    # A page of a separately installed package names its package and release in .Os, which
    # mandoc's style check (written for the pages of a BSD base system) remarks upon.
    report=$(cd "$lint" && mandoc -T lint "$page" 2>&1 | grep -v 'STYLE: operating system explicitly specified') || true
    [ -z "$report" ] || fail "mandoc -T lint $page:
$report"
    report=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.gz" 2>&1 >/dev/null) ||
        fail "man -l $page failed: $report"
    [ -z "$report" ] || fail "man -l $page warns:
$report"
done

# --- cmake --install -------------------------------------------------------------------------

prefix=$work/prefix
run_logged "$cmake" --install "$build" --prefix "$prefix"
for program in $PROGRAMS; do
    [ -x "$prefix/bin/$program" ] || fail "cmake --install put no $program into bin"
done
for page in $pages; do
    installed=$prefix/share/man/man1/$page
    if [ -f "$installed.gz" ]; then
        gzip -dc "$installed.gz" | cmp -s "$work/$page.configured" - || fail "installed $page.gz differs from man/$page"
    elif [ -f "$installed" ]; then
        cmp -s "$work/$page.configured" "$installed" || fail "installed $page differs from man/$page"
    else
        fail "cmake --install put no $page into share/man/man1"
    fi
done

echo "package: $(basename "$deb") built, unpacked and checked"
