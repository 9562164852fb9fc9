# The screen-reader test application: a small list-and-form widget under the
# real runner, started by the tests as a child process (beside the runner's own
# test application). The tests read them through libatspi and start the buses
# with the tests' child helper.
add_executable(atspi_test_app ${CMAKE_CURRENT_LIST_DIR}/app_main.cc ${CMAKE_CURRENT_LIST_DIR}/screen_widget.cc
  ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp)
target_link_libraries(atspi_test_app PRIVATE vorn)
add_dependencies(${TARGET} atspi_test_app)
target_compile_definitions(${TARGET} PRIVATE ATSPI_TEST_APP="$<TARGET_FILE:atspi_test_app>"
  RUNNER_TEST_APP="$<TARGET_FILE:runner_test_app>")
# The runner's test application is exported too; its target comes with the runner tests.
add_dependencies(${TARGET} runner_test_app)
# Ondrel itself, as the instances tests build it for sanitizer runs.
add_dependencies(${TARGET} instances_ondrel)
target_compile_definitions(${TARGET} PRIVATE ONDREL_PROGRAM="$<TARGET_FILE:instances_ondrel>")
pkg_check_modules(ATSPI_CLIENT REQUIRED IMPORTED_TARGET atspi-2 dbus-1 gobject-2.0)
target_link_libraries(${TARGET} PRIVATE PkgConfig::ATSPI_CLIENT)
