# The window layers, on Qt 6 Widgets.
set(CMAKE_AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Widgets Svg DBus)

parvelio_layer(parvelio_platform_qt platform/qt parvelio_platform Qt6::Widgets)
parvelio_layer(parvelio_listview_qt listview/qt parvelio_listview parvelio_platform_qt)
parvelio_layer(parvelio_popup_qt popup/qt parvelio_popup parvelio_platform_qt)
parvelio_layer(parvelio_mainwindow_qt mainwindow/qt parvelio_mainwindow parvelio_popup_qt parvelio_listview_qt
  parvelio_version Qt6::DBus)

# The pictures are part of the program: compiled in, never read from disk.
file(GLOB _pictures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.svg)
add_library(parvelio_resources STATIC)
if(_pictures)
  qt_add_resources(parvelio_resources "pictures" PREFIX "/" BASE resources FILES ${_pictures})
endif()
target_link_libraries(parvelio_resources PUBLIC Qt6::Core)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/mainwindow/qt/main.cpp)
  add_executable(parvelio src/mainwindow/qt/main.cpp)
  # Whole archive: the resource initialisers must not be dropped by the linker.
  target_link_libraries(parvelio PRIVATE parvelio_mainwindow_qt
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,parvelio_resources>" Qt6::Svg)
  install(TARGETS parvelio RUNTIME DESTINATION bin)
  install(FILES resources/parvelio.desktop DESTINATION share/applications)
  install(FILES resources/parvelio.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()

# The browser's native host: plain framing below, Qt's JSON and D-Bus above.
parvelio_layer(parvelio_nativehost nativehost parvelio_mainwindow)
parvelio_layer(parvelio_nativehost_qt nativehost/qt parvelio_nativehost parvelio_version Qt6::Core Qt6::DBus)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/nativehost/qt/main.cpp)
  add_executable(parvelio-browser-host src/nativehost/qt/main.cpp)
  target_link_libraries(parvelio-browser-host PRIVATE parvelio_nativehost_qt)
  install(TARGETS parvelio-browser-host RUNTIME DESTINATION lib/parvelio)
endif()
include(cmake/BrowserHost.cmake)
