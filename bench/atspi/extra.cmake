# The export is measured on Ondrel's list and on the screen-reader tests' list
# widget, with assistive technology turned on as those tests turn it on.
target_sources(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/atspi/screen_widget.cc
  ${CMAKE_SOURCE_DIR}/tests/integration/atspi/assistive_status.cpp)
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/atspi)
pkg_check_modules(ATSPI_BENCH_DBUS REQUIRED IMPORTED_TARGET dbus-1)
target_link_libraries(${TARGET} PRIVATE PkgConfig::ATSPI_BENCH_DBUS)
