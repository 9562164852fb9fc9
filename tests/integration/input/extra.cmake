# The views' test harness and the session tests' profiles and polling.
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/views ${CMAKE_SOURCE_DIR}/tests/unit/app
                                             ${CMAKE_SOURCE_DIR}/tests/integration/vnc)
