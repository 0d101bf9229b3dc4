# Run by CPack in the staging folder of the Debian package, after the install
# rules: adds the copyright file and the changelog, and compresses the
# changelog and the manual page as Debian's policy asks (gzip -9n: the same
# bytes at every build).
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_VERBANUM_DOCDIR}")
file(COPY_FILE "${CPACK_VERBANUM_SOURCE_DIR}/doc/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_VERBANUM_SOURCE_DIR}/doc/changelog" "${doc}/changelog")
file(CHMOD "${doc}/copyright" "${doc}/changelog"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(file "${doc}/changelog" "${root}/${CPACK_VERBANUM_MANDIR}/man1/verbanum.1")
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
