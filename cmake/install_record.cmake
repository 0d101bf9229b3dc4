# Included by `make install` (cmake/install.cmake) before the first file is
# put. Each file is noted in the record that tools/install names before it is
# made, with the folders missing on the way to it, so that an install cut off
# halfway is taken back by `make uninstall` as a whole one is. The package's
# staging install names no record and notes nothing.
function(verbanum_note_install folder name)
  if(NOT DEFINED ENV{VERBANUM_FILES_RECORD})
    return()
  endif()
  cmake_path(SET at NORMALIZE "${CMAKE_INSTALL_PREFIX}/${folder}")
  string(REGEX REPLACE "/+$" "" at "${at}")
  set(path "${at}/${name}")
  set(made "")
  while(at MATCHES "^/." AND NOT IS_DIRECTORY "$ENV{DESTDIR}${at}")
    string(APPEND made "${at}\n")
    get_filename_component(at "${at}" DIRECTORY)
  endwhile()
  file(APPEND "$ENV{VERBANUM_FOLDERS_RECORD}" "${made}")
  file(APPEND "$ENV{VERBANUM_FILES_RECORD}" "${path}\n")
endfunction()
