# Two ondrel processes under the headless runner, driven through the
# automation bridge with the tests' child-process helper. The program
# is built once more with the tests' sanitizer settings (fontconfig's caches,
# GLib's quark table), so that a sanitizer build exits with its own status.
add_executable(instances_ondrel ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
               ${CMAKE_CURRENT_LIST_DIR}/program_sanitizer_options.cc)
target_include_directories(instances_ondrel PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(instances_ondrel PRIVATE ondrel_core)
add_dependencies(${TARGET} instances_ondrel)
target_compile_definitions(${TARGET} PRIVATE ONDREL_PROGRAM="$<TARGET_FILE:instances_ondrel>")
