# `make install` and `make package`: the program, its manual page and its
# README, installed under the prefix (/usr/local by default, /usr in the
# Debian package).
include(GNUInstallDirs)

# The changelog's last entry dates the release: the manual page's date, and
# the time stamp of every file in the package when SOURCE_DATE_EPOCH is unset.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog trailer REGEX "^ -- .*  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" release_date "${trailer}")
execute_process(COMMAND date -u -d "${release_date}" +%s OUTPUT_VARIABLE VERBANUM_RELEASE_EPOCH
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -d "@${VERBANUM_RELEASE_EPOCH}" +%Y-%m-%d
  OUTPUT_VARIABLE VERBANUM_RELEASE_DAY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The manual page carries the project's version and the release date; the
# place of the guide is filled in when it is installed, for the prefix of
# that install (`make install PREFIX=...` chooses it then, not here).
set(VERBANUM_GUIDE_PATH "@VERBANUM_GUIDE_PATH@")
configure_file(${PROJECT_SOURCE_DIR}/doc/verbanum.1.in ${PROJECT_BINARY_DIR}/verbanum-install.1 @ONLY)
# The page as the build folder reads it, for the default prefix.
set(VERBANUM_GUIDE_PATH "${CMAKE_INSTALL_FULL_DOCDIR}/README.md")
configure_file(${PROJECT_BINARY_DIR}/verbanum-install.1 ${PROJECT_BINARY_DIR}/verbanum.1 @ONLY)

# Everything is in one component, so that the package's staging install
# keeps a manifest of its own (install_manifest_verbanum.txt). `make install`
# keeps its own record instead of CMake's manifest, which is written only
# once every file is in place: each file and the folders on its way are
# noted before they are made (cmake/install_record.cmake).
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_record.cmake COMPONENT verbanum)
install(CODE "verbanum_note_install(\"${CMAKE_INSTALL_BINDIR}\" verbanum)" COMPONENT verbanum)
install(TARGETS verbanum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT verbanum)
# A stripped program loses the sections Debian's dh_strip removes too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/verbanum\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT verbanum)
install(CODE "verbanum_note_install(\"${CMAKE_INSTALL_MANDIR}/man1\" verbanum.1)"
  COMPONENT verbanum)
install(FILES ${PROJECT_BINARY_DIR}/verbanum-install.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  RENAME verbanum.1 COMPONENT verbanum)
# The guide's path in the installed page: under the prefix of this install,
# and named as the package names it (README.md.gz there).
install(CODE "
  if(NOT DEFINED VERBANUM_GUIDE_NAME)
    set(VERBANUM_GUIDE_NAME README.md)
  endif()
  set(VERBANUM_GUIDE_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/\${VERBANUM_GUIDE_NAME}\")
  set(page \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/verbanum.1\")
  configure_file(\"\${page}\" \"\${page}\" @ONLY)
  file(CHMOD \"\${page}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)" COMPONENT verbanum)
install(CODE "verbanum_note_install(\"${CMAKE_INSTALL_DOCDIR}\" README.md)" COMPONENT verbanum)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT verbanum)

# `make package`: build/verbanum_<version>_<architecture>.deb, made by
# dpkg-deb from a staging install (cmake/debian_package.cmake.in).
set(VERBANUM_MAINTAINER "VERBANUM maintainers <maintainers@users.noreply.c-seed-3d5ab3cf.example>"
  CACHE STRING "Maintainer field of the Debian package")
# The print service's library is loaded only when the report is printed: a
# build that prints there recommends it, a device build has no use for it.
if(VERBANUM_PRINTER_DEVICE STREQUAL "")
  set(VERBANUM_RECOMMENDS libcups2)
else()
  set(VERBANUM_RECOMMENDS "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake.in
  ${PROJECT_BINARY_DIR}/debian_package.cmake @ONLY)
