# The browser extension, unpacked, and what lets the browsers find it and its
# native host. The host's manifests name it by its absolute path, so they are
# written when installing, for the prefix given then: `cmake --install build
# --prefix DIR` points them into DIR. Under the prefix /usr (the package) the
# configuration goes to /etc, as Debian keeps it.
include(GNUInstallDirs)
set(PARVELIO_EXTENSION_ID_CHROMIUM "jakgfiioolgigcjfncaacalkicjlaebj")
set(PARVELIO_EXTENSION_ID_FIREFOX "parvelio@parvelio.example.org")
set(PARVELIO_NATIVE_HOST "org.parvelio.parvelio")

install(DIRECTORY extension/ DESTINATION ${CMAKE_INSTALL_DATADIR}/parvelio/extension)

set(_browser_install ${CMAKE_CURRENT_BINARY_DIR}/BrowserInstall.cmake)
configure_file(cmake/BrowserInstall.cmake.in ${_browser_install} @ONLY)
install(SCRIPT ${_browser_install})

# Debian keeps what a package puts in /etc as the user's configuration.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles
  "/etc/chromium/native-messaging-hosts/${PARVELIO_NATIVE_HOST}.json\n"
  "/etc/opt/chrome/native-messaging-hosts/${PARVELIO_NATIVE_HOST}.json\n"
  "/etc/chromium.d/parvelio\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles)
# Why the package puts a file in /etc/opt, for Debian's checks.
install(FILES resources/lintian/parvelio DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
