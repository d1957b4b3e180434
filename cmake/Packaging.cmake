# Debian package of the three programs and their manual pages: `cpack -G DEB` in the
# build directory writes panelpush_<version>_<architecture>.deb.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME panelpush)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(PANEL_PACKAGE_MAINTAINER "panelpush maintainers <maintainers@users.noreply.c-seed-ff86c1d3.example>"
    CACHE STRING "Name and mail address for the Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${PANEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PANEL_PACKAGE_MAINTAINER})

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frame tools for an 80 x 32 red and green display board")
# Paragraphs of the long description are separated by a line holding a lone full stop,
# as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION [=[
panelpush turns a raw RGB or GIF image into the 640-byte frame of a
networked display board of 80 x 32 pixels, each of them dark, red, green
or red and green. It writes the frame to a binary file or to a C array for
the board's firmware, or sends it to the board over UDP, optionally laid
over a background and scrolling, and prints the remote-control keys that
the board reports.
.
glyphrow turns a bitmap font drawn as ASCII art into the font table of the
firmware.
.
panelsim stands in for the board: it shows frame files in the terminal and
answers panelpush over the network, for trying the tools without a board.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The programs need nothing but the C and C++ runtime. dpkg-shlibdeps (dpkg-dev) reads the
# exact versions off the binaries; without it the two runtime packages are named plainly.
find_program(PANEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PANEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
