# The automation bridge's invoke driven from outside: ondrel as the instances
# tests build it (with the tests' sanitizer settings), and the runner's test
# application for operations that ondrel cannot be made to hold.
add_dependencies(${TARGET} instances_ondrel runner_test_app)
target_compile_definitions(${TARGET} PRIVATE ONDREL_PROGRAM="$<TARGET_FILE:instances_ondrel>"
                                             RUNNER_TEST_APP="$<TARGET_FILE:runner_test_app>")
