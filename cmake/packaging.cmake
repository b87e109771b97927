# CPack: the native wfm2csv as a Debian package (cpack -G DEB, made by
# tools/package.sh deb): what cmake --install puts in place, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME wfm2csv)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert oscilloscope waveform files into CSV files")
# The summary above is the first line of the Description field; CPack indents
# these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "wfm2csv converts the binary waveform files (.wfm, .bin) that a Tessal series
digital oscilloscope saves into CSV text files: 21 lines of capture settings,
then one row per sample with one voltage per channel. It converts many files
at once and comes with a man page and bash completion.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies (libc6, libstdc++6, libgcc-s1) as dpkg-shlibdeps
# finds them in the built program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://korvane.example.org/)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Debian's checker (lintian) asks for a copyright file, a changelog and a
# compressed man page: cmake/deb/finish_tree.cmake adds them to the staged
# tree, so that cmake --install itself stays as it is. CPack passes on only
# variables named CPACK_*.
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog @ONLY)
set(CPACK_KORVANE_DEB_DIR ${CMAKE_CURRENT_LIST_DIR}/deb)
set(CPACK_KORVANE_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/deb/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/finish_tree.cmake)
include(CPack)
