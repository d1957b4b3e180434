# Debian package of the programs, their manual pages, the copyright file, the changelog, the
# palette example and the namespace script:
# `cpack -G DEB` in the build directory writes panelpush_<version>-1_<architecture>.deb.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME panelpush)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's own revision: 1 for the first package of each release.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(PANEL_PACKAGE_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(PANEL_PACKAGE_MAINTAINER "panelpush maintainers <maintainers@users.noreply.c-seed-ff86c1d3.example>"
    CACHE STRING "Name and mail address for the Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${PANEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PANEL_PACKAGE_MAINTAINER})

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frame tools for an 80 x 32 red and green display board")
# Paragraphs of the long description are separated by a line holding a lone full stop,
# as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION [=[
panelpush turns a picture (PNG, JPEG, WebP, TIFF or PNM, scaled to fit), a
raw RGB or GIF image, or a text drawn in any font, into the 640-byte frame
of a networked display board of 80 x 32 pixels, each of them dark, red,
green or red and green. It writes the frame to a binary file, to a C
array for the board's firmware or to a PNG or GIF picture (an animation
with its delays), or sends it to the board over UDP,
optionally laid over a background and scrolling, and prints the
remote-control keys that the board reports.
.
glyphrow turns a bitmap font drawn as ASCII art into the font table of the
firmware; bdf2glyphrow draws that ASCII art from a BDF or PCF font.
.
panelsim stands in for the board: it shows frame files in the terminal and
answers panelpush over the network, for trying the tools without a board,
and can serve the board as a live web page with the remote's keys.
.
paneld runs the board as a sign: a service (with a systemd unit) that takes
notifications, a loop of apps (texts, pictures, animations, a clock) and
the remote's keys while it runs, over an HTTP/JSON API that can wait until
the board has acknowledged what it was sent.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# What the programs need: the C and C++ runtime; where they draw text, FreeType, fontconfig
# and the default font of -t; where panelsim serves its page, cpp-httplib; where they read
# pictures, libvips, and where panelpush writes them, libpng and giflib (the packages in the
# global property PANEL_LIBRARY_PACKAGES).
# dpkg-shlibdeps (dpkg-dev) reads the libraries and their versions off the binaries, which
# leaves the font and the least versions that the build needs to name; without it every
# package is named plainly.
find_program(PANEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
get_property(panel_library_packages GLOBAL PROPERTY PANEL_LIBRARY_PACKAGES)
set(panel_depends "")
if(PANEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Those given with a version where the library's shlibs say less.
  list(FILTER panel_library_packages INCLUDE REGEX "\\(")
else()
  list(APPEND panel_depends libc6 libstdc++6)
  if(PANEL_DRAWS_TEXT)
    list(APPEND panel_depends libfreetype6 libfontconfig1)
  endif()
  if(PANEL_PAGE_BUILT)
    list(APPEND panel_depends libcpp-httplib0.11)
  endif()
endif()
if(PANEL_DRAWS_TEXT)
  list(APPEND panel_depends fonts-dejavu-core)
endif()
list(APPEND panel_depends ${panel_library_packages})
list(JOIN panel_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# /usr/share/doc/panelpush: the licence as a machine-readable copyright file (the format of
# Debian's copyright-format 1.0, which wants the licence text indented by one blank and an
# empty line written as a lone full stop) and the changelog, compressed like the pages.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE panel_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(FIND "${panel_license}" "Permission is hereby granted" panel_license_start)
if(panel_license_start LESS 0)
  message(FATAL_ERROR "LICENSE holds no MIT licence text")
endif()
string(SUBSTRING "${panel_license}" ${panel_license_start} -1 panel_license)
string(STRIP "${panel_license}" panel_license)
string(REPLACE "\n\n" "\n.\n" panel_license "${panel_license}")
string(REPLACE "\n" "\n " PANEL_LICENSE_TEXT " ${panel_license}")
set(panel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${panel_doc_dir})
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(panel_changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
  add_custom_command(
    OUTPUT ${panel_changelog}
    COMMAND ${CMAKE_COMMAND} -DGZIP_PROGRAM=${GZIP_PROGRAM} -DINPUT=${PROJECT_BINARY_DIR}/debian/changelog.Debian
            -DOUTPUT=${panel_changelog} -P ${PROJECT_SOURCE_DIR}/cmake/CompressPage.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian ${PROJECT_SOURCE_DIR}/cmake/CompressPage.cmake
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${panel_changelog})
  install(FILES ${panel_changelog} DESTINATION ${panel_doc_dir})
else()
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian DESTINATION ${panel_doc_dir})
endif()

# What the package's own texts point to: the palette of the recipes, among the documentation's
# examples, and the script that makes panelsim a namespace of its own, which the "this machine"
# message names, in the package's share folder. The script needs ip.
install(FILES ${PROJECT_SOURCE_DIR}/examples/palette.gif DESTINATION ${panel_doc_dir}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/board-netns.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS iproute2)

# paneld's /etc/default/paneld is the owner's to edit: a conffile, which an upgrade keeps.
if(PANEL_PANELD_BUILT)
  file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "/etc/default/paneld\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
endif()

include(CPack)
