#!/bin/sh
# Builds the Debian package from a finished build tree, has lintian check it, unpacks it into a
# temporary root and runs what it installs: the programs on the bundled examples, the manual
# pages through both formatters, the copyright file and the changelog, and checks that the
# palette and the namespace script it ships are where its texts say, and that pictures are
# read through the picture module it installs. Then checks that `cmake --install` lays out
# the same programs, pages and files.
#
#   package_test.sh BUILD_DIR SOURCE_DIR SANITIZE CMAKE CPACK [LIBRARY_PACKAGES [MODULE]]
#
# LIBRARY_PACKAGES names, separated by blanks, the Debian packages of the optional
# libraries the build uses, which the package must depend on. MODULE is the picture
# module's path under the prefix (lib/.../panelpush/panelpush-pictures.so), empty in a build
# without libvips.
#
# Exit status 0 when every check passed, 1 on the first failure, 77 (skipped) when a tool is
# missing. Every temporary file lives under one directory that is removed on every path.
set -eu

build=$1
source=$2
sanitize=$3
cmake=$4
cpack=$5
library_packages=${6:-}
module=${7:-}

. "$(dirname "$0")/shell_support.sh"
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need mandoc mandoc
need man man-db
need gzip gzip
need ip iproute2
need lintian lintian
need dpkg-parsechangelog dpkg-dev


# The page templates in the source tree, NAME.1.in, decide which pages a package must carry.
# They hold placeholders for the build to fill in, so none of them is named as a page.
pages=$(cd "$source/man" && ls ./*.1.in | sed 's|^\./||; s|\.in$||' | sort)
[ -n "$pages" ] || fail "no manual page templates in $source/man"
for page in "$source"/man/*.[1-9]; do
    [ ! -e "$page" ] || ! grep -q '@[A-Z_]*@' "$page" ||
        fail "man/$(basename "$page") reads as a page but holds placeholders; name it $(basename "$page").in"
done
PROGRAMS="bdf2glyphrow glyphrow panelpush panelsim"
# A build without FreeType has no bdf2glyphrow.
[ -x "$build/bin/bdf2glyphrow" ] || PROGRAMS="glyphrow panelpush panelsim"
# A build with cpp-httplib and nlohmann-json has paneld, with its systemd unit and the file it reads.
PANELD_FILES=""
if [ -x "$build/bin/paneld" ]; then
    PROGRAMS="$PROGRAMS paneld"
    PANELD_FILES="./lib/systemd/system/paneld.service ./etc/default/paneld"
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
# The package's version: the release and the package's own revision.
package_version=$version-1
doc=./usr/share/doc/panelpush
share=./usr/share/panelpush
# What the package ships beside the programs and pages: a file of the sources, where it goes.
SHIPPED="examples/palette.gif=$doc/examples/palette.gif tools/board-netns.sh=$share/board-netns.sh"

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

# Only the C and C++ runtime, FreeType and fontconfig with the default font of -t, the picture
# libraries of the build, and in a sanitizer build the sanitizers' own runtime.
allowed="libc6 libgcc-s1 libstdc++6 libfreetype6 libfontconfig1 fonts-dejavu-core $library_packages"
[ "$sanitize" = ON ] && allowed="$allowed libasan8 libubsan1"
# panelsim's page is served by cpp-httplib, a shared library, where the build has it.
grep -q '^PANEL_PAGE_BUILT:INTERNAL=ON$' "$build/CMakeCache.txt" && allowed="$allowed libcpp-httplib0.11"
depends=$(field Depends)
names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g')
for needed in libc6 $library_packages; do
    echo "$names" | grep -qx "$needed" || fail "Depends lacks $needed: '$depends'"
done
if [ -x "$build/bin/bdf2glyphrow" ]; then   # a build that draws text
    for dependency in libfreetype6 libfontconfig1 fonts-dejavu-core; do
        echo "$names" | grep -qx "$dependency" || fail "Depends lacks $dependency: '$depends'"
    done
fi
for dependency in $names; do
    case " $allowed " in
    *" $dependency "*) ;;
    *) fail "unexpected dependency $dependency in '$depends'" ;;
    esac
done

# dpkg-shlibdeps read libvips off the picture module, which alone links it: an entry for it
# besides the one that the build names itself.
if [ -n "$module" ]; then
    [ "$(echo "$names" | grep -cx libvips42)" -ge 2 ] || fail "dpkg-shlibdeps found no libvips42 in the module: '$depends'"
fi

# Without dpkg-shlibdeps the build names the packages itself: every one that dpkg-shlibdeps
# found (but libgcc-s1, which libstdc++6 depends on, and the sanitizers' runtime).
plain=$work/plain
with_options=$(sed -n 's/^\(PANEL_WITH_[A-Z]*\):BOOL=\(.*\)$/-D\1=\2/p' "$build/CMakeCache.txt")
# $with_options is split into its -D words on purpose.
"$cmake" -S "$source" -B "$plain" -DPANEL_TESTS=OFF -DPANEL_DPKG_SHLIBDEPS=OFF $with_options >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; fail "configure without dpkg-shlibdeps failed"; }
plain_depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$plain/CPackConfig.cmake")
plain_names=$(echo "$plain_depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g')
for dependency in $names; do
    case $dependency in libgcc-s1 | libasan8 | libubsan1) continue ;; esac
    echo "$plain_names" | grep -qx "$dependency" ||
        fail "without dpkg-shlibdeps Depends lacks $dependency: '$plain_depends'"
done

# Debian's package checker finds no error and no warning (notes are shown).
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || {
    cat "$work/lintian" >&2
    fail "lintian reports errors or warnings on $(basename "$deb")"
}
grep -v '^running with root privileges' "$work/lintian" || true

# Exactly the programs, the compressed pages, the copyright file, the changelog and the files
# shipped from the sources.
expected=$work/expected-files
{
    for program in $PROGRAMS; do echo "./usr/bin/$program"; done
    for page in $pages; do echo "./usr/share/man/man1/$page.gz"; done
    echo "$doc/copyright"
    echo "$doc/changelog.Debian.gz"
    for file in $SHIPPED; do echo "${file#*=}"; done
    for file in $PANELD_FILES; do echo "$file"; done
    [ -z "$module" ] || echo "./usr/$module"
} | sort >"$expected"
dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/files"
if ! cmp -s "$expected" "$work/files"; then
    diff "$expected" "$work/files" >&2 || true
    fail "the package does not hold exactly the programs, the manual pages and the shipped files"
fi
for program in $PROGRAMS; do
    grep -qx "./usr/share/man/man1/$program.1.gz" "$work/files" || fail "the package has no manual page for $program"
done

root=$work/root
run_logged dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin

# --- The files shipped from the sources ------------------------------------------------------

for file in $SHIPPED; do
    cmp -s "$source/${file%%=*}" "$root/${file#*=}" || fail "the packaged ${file#*=} differs from ${file%%=*}"
done
[ -x "$root/$share/board-netns.sh" ] || fail "the packaged board-netns.sh is not executable"
# The installed script runs: without a command it answers with its usage.
status=0
"$root/$share/board-netns.sh" >"$work/log" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q '^usage: board-netns.sh up \[COUNT\] | down$' "$work/log" ||
    fail "the packaged board-netns.sh without a command: status $status, $(cat "$work/log")"

# panelpush, told to send to this machine, names the script where the package installs it.
status=0
(cd "$work" && unshare -n sh -c 'ip link set lo up && exec "$1" "$2" 127.0.0.1' sh \
    "$bin/panelpush" "$source/examples/hello.rgb" </dev/null >/dev/null 2>"$work/own") || status=$?
[ "$status" -eq 1 ] || fail "panelpush to 127.0.0.1: status $status, $(cat "$work/own")"
grep -q "/usr/share/panelpush/board-netns.sh of the package" "$work/own" ||
    fail "the this-machine message does not name the packaged script: $(cat "$work/own")"

# --- paneld's unit and the file it reads ----------------------------------------------------

if [ -n "$PANELD_FILES" ]; then
    unit=$root/lib/systemd/system/paneld.service
    grep -qx 'ExecStart=/usr/bin/paneld $PANELD_OPTIONS $PANELD_BOARD' "$unit" || fail "the unit does not run /usr/bin/paneld: $(grep Exec "$unit")"
    grep -qx 'EnvironmentFile=/etc/default/paneld' "$unit" || fail "the unit does not read /etc/default/paneld"
    grep -qx 'WantedBy=multi-user.target' "$unit" || fail "the unit cannot be enabled"
    cmp -s "$source/paneld/systemd/paneld.default" "$root/etc/default/paneld" || fail "the packaged /etc/default/paneld differs"
    [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)" = /etc/default/paneld ] ||
        fail "/etc/default/paneld is not the package's conffile"
fi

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

# With libvips, the installed panelpush reads pictures through the picture module that the
# package installs, which links the library the package depends on: a 2 x 2 PPM of red,
# green, yellow and black grows to 32 x 32. The programs themselves link neither libvips nor
# glib, and without the installed module the picture gets the line that names its path.
if [ -n "$module" ]; then
    printf 'P6\n2 2\n255\n\377\0\0\0\377\0\377\377\0\0\0\0' >"$out/four.ppm"
    (cd "$out" && run_logged unshare -n "$bin/panelpush" four.ppm four.bin </dev/null)
    grep -qx 'PNM: picture 2 x 2, scaled to 32 x 32' "$work/log" || fail "no picture line: $(cat "$work/log")"
    # Row 0: 24 dark, 16 red, 16 green, 24 dark pixels: bytes 0x00 x 6, 0x55 x 4, 0xaa x 4, 0x00 x 6.
    [ "$(od -An -v -tx1 -N20 "$out/four.bin" | tr -d ' \n')" = "00000000000055555555aaaaaaaa000000000000" ] ||
        fail "four.bin row 0: $(od -An -v -tx1 -N20 "$out/four.bin")"
    for program in panelpush panelsim; do
        ! ldd "$bin/$program" | grep -q 'libvips\|libglib\|libgobject' || fail "$program links libvips or glib"
    done
    ldd "$root/usr/$module" | grep -q 'libvips\.so\.42 => /' || fail "the packaged module does not find libvips"
    mv "$root/usr/$module" "$work/module.so"
    status=0
    (cd "$out" && unshare -n "$bin/panelpush" four.ppm four.bin </dev/null >/dev/null 2>"$work/log") || status=$?
    mv "$work/module.so" "$root/usr/$module"
    [ "$status" -eq 255 ] && grep -qx "four.ppm: this build of panelpush reads no PNM pictures (its picture module cannot be opened: $root/usr/$module: cannot open shared object file: No such file or directory)" "$work/log" ||
        fail "panelpush without its installed module: status $status, $(cat "$work/log")"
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
if [ -x "$build/bin/bdf2glyphrow" ]; then
cat >"$work/one.bdf" <<'FONT'
STARTFONT 2.1
FONT -test-cell
SIZE 8 75 75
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
fi

# --- The manual pages ----------------------------------------------------------------------

# Each shipped page is its template with the release filled in, compressed. mandoc looks for the pages that one
# names in the system's manual tree and then in the current folder: lint them side by side.
lint=$work/lint/man1
mkdir -p "$lint"
for page in $pages; do
    gzip -dc "$root/usr/share/man/man1/$page.gz" >"$lint/$page"
    sed "s/@PROJECT_VERSION@/$version/" "$source/man/$page.in" >"$work/$page.configured"
    cmp -s "$work/$page.configured" "$lint/$page" || fail "the packaged $page differs from man/$page.in"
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

# A message quoted in a page reads as the program prints it: "No" at the start of a macro's
# text is a macro itself unless escaped. The -w option and the diagnostics quote the line.
quoted=$(mandoc -T ascii "$lint/panelpush.1" | sed 's/.\x08//g' | tr -s ' \t\n' '   ' |
    grep -o 'No acknowledgement from host after seconds s, giving up' | wc -l)
[ "$quoted" -eq 2 ] || fail "panelpush.1 quotes 'No acknowledgement from host after seconds s, giving up' $quoted times, not twice"

# Every file of the package's own folders that a page names is in the package.
for page in $pages; do
    mandoc -T ascii "$lint/$page" | sed 's/.\x08//g' >"$work/$page.txt"
    grep -o '/usr/share/\(doc/\)\{0,1\}panelpush/[^ ,;:)]*' "$work/$page.txt" | sed 's/\.$//' | sort -u >"$work/named"
    while read -r path; do
        [ -e "$root$path" ] || fail "$page names $path, which the package does not hold"
    done <"$work/named"
done
grep -q /usr/share/panelpush/board-netns.sh "$work/panelpush.1.txt" ||
    fail "panelpush.1 does not name the packaged board-netns.sh"

# --- cmake --install -------------------------------------------------------------------------

prefix=$work/prefix
run_logged "$cmake" --install "$build" --prefix "$prefix"
for program in $PROGRAMS; do
    [ -x "$prefix/bin/$program" ] || fail "cmake --install put no $program into bin"
done
if [ -n "$module" ]; then
    [ -f "$prefix/$module" ] || fail "cmake --install put no picture module at $prefix/$module"
    printf 'P6\n1 1\n255\n\377\0\0' >"$out/one.ppm"
    (cd "$out" && run_logged unshare -n "$prefix/bin/panelpush" one.ppm one.bin </dev/null)
    grep -qx 'PNM: picture 1 x 1, scaled to 32 x 32' "$work/log" || fail "the installed panelpush reads no picture: $(cat "$work/log")"
fi
for page in $pages; do
    installed=$prefix/share/man/man1/$page
    if [ -f "$installed.gz" ]; then
        gzip -dc "$installed.gz" | cmp -s "$work/$page.configured" - || fail "installed $page.gz differs from man/$page.in"
    elif [ -f "$installed" ]; then
        cmp -s "$work/$page.configured" "$installed" || fail "installed $page differs from man/$page.in"
    else
        fail "cmake --install put no $page into share/man/man1"
    fi
done
for file in $SHIPPED; do
    installed=$prefix/${file#*=./usr/}
    cmp -s "$source/${file%%=*}" "$installed" || fail "cmake --install put no ${file%%=*} at $installed"
done
[ -x "$prefix/share/panelpush/board-netns.sh" ] || fail "cmake --install put board-netns.sh there, not executable"
if [ -n "$PANELD_FILES" ]; then
    grep -qx "ExecStart=$prefix/bin/paneld \$PANELD_OPTIONS \$PANELD_BOARD" "$prefix/lib/systemd/system/paneld.service" ||
        fail "cmake --install's unit does not run its own paneld: $(grep Exec "$prefix/lib/systemd/system/paneld.service")"
    grep -qx "EnvironmentFile=$prefix/etc/default/paneld" "$prefix/lib/systemd/system/paneld.service" ||
        fail "cmake --install's unit does not read its own file"
    cmp -s "$source/paneld/systemd/paneld.default" "$prefix/etc/default/paneld" || fail "cmake --install put no etc/default/paneld"
fi

echo "package: $(basename "$deb") built, unpacked and checked"
