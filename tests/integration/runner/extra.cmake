# The test application: the test widget under the real runner, started by
# the tests as a child process (headless or in a window under Xvfb).
# It links only the shared suppressions of the test support, not its
# start-up isolation: the tests give it its environment themselves.
add_executable(runner_test_app ${CMAKE_CURRENT_LIST_DIR}/test_app_main.cc ${CMAKE_CURRENT_LIST_DIR}/test_widget.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp)
target_link_libraries(runner_test_app PRIVATE vorn)
add_dependencies(${TARGET} runner_test_app)
target_compile_definitions(${TARGET} PRIVATE RUNNER_TEST_APP="$<TARGET_FILE:runner_test_app>")
# The window test asks the window to close as a window manager would.
pkg_check_modules(RUNNER_TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${TARGET} PRIVATE PkgConfig::RUNNER_TEST_X11)
