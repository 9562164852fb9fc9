# The export is measured on the screen-reader tests' list widget.
target_sources(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/atspi/screen_widget.cc)
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/atspi)
