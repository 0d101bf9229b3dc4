# `make install` and `make package`: the program, its manual page and its
# README, installed under the prefix (/usr/local by default, /usr in the
# Debian package).
include(GNUInstallDirs)

# The manual page carries the project's version in its footer.
configure_file(${PROJECT_SOURCE_DIR}/doc/verbanum.1.in ${PROJECT_BINARY_DIR}/verbanum.1 @ONLY)

install(TARGETS verbanum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/verbanum.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(VERBANUM_MAINTAINER "VERBANUM maintainers <maintainers@users.noreply.c-seed-3d5ab3cf.example>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verbanum)
set(CPACK_PACKAGE_CONTACT "${VERBANUM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VERBANUM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of serial numbers for short words")
# The long description, one line of the control file per line here.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "VERBANUM keeps a register of serial numbers for short words in the file\n"
  "SERIAL.DAT of the current directory. The operator types a word one letter\n"
  "per entry, the program turns the letters' character codes into a serial\n"
  "and files it under a record number, and at the end of a run it can print\n"
  "a short report. It runs in a terminal, or in batch with its input and\n"
  "output redirected.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY verbanum)
# What Debian wants of every package beyond the install rules (the copyright
# file, the changelog, the manual page compressed) is added in the staging
# folder; CPack hands the script only its own variables.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake)
set(CPACK_VERBANUM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_VERBANUM_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_VERBANUM_DOCDIR ${CMAKE_INSTALL_DOCDIR})
include(CPack)
