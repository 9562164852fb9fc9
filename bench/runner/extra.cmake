# The application whose start-up is measured: the runner's test widget.
add_executable(bench_runner_app ${CMAKE_CURRENT_LIST_DIR}/app.cc
               ${CMAKE_SOURCE_DIR}/tests/integration/runner/test_widget.cpp)
target_include_directories(bench_runner_app PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/runner)
target_link_libraries(bench_runner_app PRIVATE vorn)
add_dependencies(${TARGET} bench_runner_app)
target_compile_definitions(${TARGET} PRIVATE BENCH_RUNNER_APP="$<TARGET_FILE:bench_runner_app>")
