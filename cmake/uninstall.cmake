# `make uninstall`: removes every file that the last `make install` put, as
# its manifest lists them, below the DESTDIR that install was given (a
# staged install never takes the machine's own files with it), then the
# program's own folders left empty; the shared folders of the prefix (bin,
# share/man/man1) stay.
# Run with -DMANIFEST=<build folder>/install_manifest.txt and
# -DINSTALLED_DESTDIR=<build folder>/install_destdir.txt.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST}, which make install writes, is missing.")
endif()
set(destdir "$ENV{DESTDIR}")
if(EXISTS "${INSTALLED_DESTDIR}")
  file(STRINGS "${INSTALLED_DESTDIR}" installed_destdir)
  if(NOT "$ENV{DESTDIR}" STREQUAL "" AND NOT "$ENV{DESTDIR}" STREQUAL "${installed_destdir}")
    message(FATAL_ERROR "The last make install went to DESTDIR='${installed_destdir}', "
      "not '$ENV{DESTDIR}': nothing removed.")
  endif()
  set(destdir "${installed_destdir}")
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders "")
foreach(path IN LISTS installed)
  set(path "${destdir}${path}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "verbanum")
    list(APPEND folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND left STREQUAL "")
    message(STATUS "Removing ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}" "${INSTALLED_DESTDIR}")
