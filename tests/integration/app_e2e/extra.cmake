# The whole application as a user runs it: the ondrel program, started by the
# tests headless or in a window under Xvfb. It is built here once more with
# the tests' sanitizer settings (fontconfig's caches, SDL's D-Bus connection,
# GLib's quark table), so that a sanitizer build exits with the program's own
# status. The VNC tests' program helpers are shared, not copied.
add_executable(app_e2e_ondrel ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
               ${CMAKE_CURRENT_LIST_DIR}/program_sanitizer_options.cc)
target_include_directories(app_e2e_ondrel PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(app_e2e_ondrel PRIVATE ondrel_core)
target_sources(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/vnc/child_process.cpp)
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/vnc)
add_dependencies(${TARGET} app_e2e_ondrel)
target_compile_definitions(${TARGET} PRIVATE ONDREL_APP="$<TARGET_FILE:app_e2e_ondrel>")
# Closing the window as a window manager would.
pkg_check_modules(APP_E2E_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${TARGET} PRIVATE PkgConfig::APP_E2E_X11)
