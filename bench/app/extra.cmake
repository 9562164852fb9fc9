# The benchmark starts the ondrel program itself, against the sshd fixture
# the integration tests use.
target_sources(${TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/paths.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/sshd_server.cpp)
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(${TARGET} PRIVATE
  ONDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ONDREL_BINARY_DIR="${CMAKE_BINARY_DIR}"
  ONDREL_APP="$<TARGET_FILE:ondrel>")
add_dependencies(${TARGET} ondrel)
