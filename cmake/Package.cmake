# What the package holds besides the programs: manual pages, shell
# completion, the licence, the software-centre description; and the Debian
# package itself (cpack -G DEB).
include(GNUInstallDirs)

# Only what the project can point at goes into the package and the
# metainfo: with no home page yet, neither names one.
set(PARVELIO_HOMEPAGE_URL "" CACHE STRING "The project's home page, for the package and the metainfo (none when empty)")
set(PARVELIO_SCREENSHOTS_BASE_URL "" CACHE STRING
    "Where docs/screenshots/ is published, for the software centres (none when empty)")

# Manual pages: the version from the project, compressed as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_man_pages parvelio-get)
if(PARVELIO_GUI)
  list(APPEND _man_pages parvelio)
endif()
set(_man_outputs)
foreach(_page IN LISTS _man_pages)
  configure_file(docs/man/${_page}.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1 > ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1 VERBATIM)
  list(APPEND _man_outputs ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1.gz)
endforeach()
add_custom_target(parvelio_man ALL DEPENDS ${_man_outputs})
install(FILES ${_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES resources/completion/parvelio-get.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME parvelio-get)
install(FILES resources/completion/_parvelio-get DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/parvelio RENAME copyright)

# The changelog, compressed as Debian keeps a native package's.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog VERBATIM)
add_custom_target(parvelio_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/parvelio)

if(PARVELIO_GUI)
  set(PARVELIO_METAINFO_URLS "")
  if(PARVELIO_HOMEPAGE_URL)
    string(APPEND PARVELIO_METAINFO_URLS "  <url type=\"homepage\">${PARVELIO_HOMEPAGE_URL}</url>\n")
  endif()
  if(PARVELIO_SCREENSHOTS_BASE_URL)
    string(APPEND PARVELIO_METAINFO_URLS "  <screenshots>\n"
      "    <screenshot type=\"default\">\n"
      "      <caption>The window during a five-connection download</caption>\n"
      "      <image>${PARVELIO_SCREENSHOTS_BASE_URL}/main-window.png</image>\n"
      "    </screenshot>\n"
      "    <screenshot>\n"
      "      <caption>The popup: a map of what each of five connections has fetched</caption>\n"
      "      <image>${PARVELIO_SCREENSHOTS_BASE_URL}/popup.png</image>\n"
      "    </screenshot>\n"
      "    <screenshot>\n"
      "      <caption>A download expanded into one row per connection</caption>\n"
      "      <image>${PARVELIO_SCREENSHOTS_BASE_URL}/list-bars.png</image>\n"
      "    </screenshot>\n"
      "  </screenshots>\n")
  endif()
  configure_file(resources/parvelio.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/org.parvelio.Parvelio.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.parvelio.Parvelio.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_PACKAGE_NAME parvelio)
set(CPACK_PACKAGE_VENDOR "The Parvelio authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-connection HTTP download manager")
set(CPACK_PACKAGE_DESCRIPTION "Parvelio downloads a file over up to ten HTTP connections, each fetching\n\
its own byte range into the one file. It has a Spanish desktop window\n\
(parvelio) and a command-line tool (parvelio-get) on the same engine.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Parvelio authors <parvelio@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
if(PARVELIO_HOMEPAGE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PARVELIO_HOMEPAGE_URL})
endif()
# The libraries' own packages, read from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(PARVELIO_GUI)
  # The window's pictures are SVG, read through Qt's plugins, which no
  # program links: dpkg-shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
  # Qt's own texts (buttons, the box's menu) in Spanish come from the translations.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-translations-l10n")
endif()
include(CPack)
