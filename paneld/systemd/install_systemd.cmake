# Installs paneld's systemd unit and the file it reads (PANELD_UNIT_TEMPLATE,
# PANELD_DEFAULT_FILE) where the install prefix has them: under /usr, as in the Debian
# package, at /lib/systemd/system/paneld.service and /etc/default/paneld; under any other
# prefix at PREFIX/lib/systemd/system and PREFIX/etc/default. The unit names the paneld and the
# file of its prefix. Runs at install time, when the prefix is known (cpack's and --prefix too).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc_dir /etc)
  set(unit_dir /lib/systemd/system)
else()
  set(etc_dir ${CMAKE_INSTALL_PREFIX}/etc)
  set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(PANELD_PROGRAM ${CMAKE_INSTALL_PREFIX}/${PANELD_BINDIR}/paneld)
set(PANELD_DEFAULTS ${etc_dir}/default/paneld)
configure_file(${PANELD_UNIT_TEMPLATE} ${PANELD_UNIT_WORK}/paneld.service @ONLY)
file(INSTALL ${PANELD_UNIT_WORK}/paneld.service DESTINATION ${unit_dir})
file(INSTALL ${PANELD_DEFAULT_FILE} DESTINATION ${etc_dir}/default RENAME paneld)
