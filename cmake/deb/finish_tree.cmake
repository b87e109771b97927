# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree of the Debian
# package, before it is packed: what a Debian package carries beyond what
# cmake --install puts in place. The man page compressed, the copyright file
# and the changelog under /usr/share/doc/wfm2csv, and the modes Debian's
# checker expects. gzip -n keeps no name or time, so the bytes repeat.
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr)
set(doc ${usr}/share/doc/wfm2csv)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_KORVANE_DEB_DIR}/copyright ${doc}/copyright)
file(COPY_FILE ${CPACK_KORVANE_DEB_CHANGELOG} ${doc}/changelog)
foreach(file ${doc}/changelog ${usr}/share/man/man1/wfm2csv.1)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
execute_process(COMMAND chmod -R u=rwX,go=rX ${usr})
execute_process(COMMAND chmod 0755 ${usr}/bin/wfm2csv)
