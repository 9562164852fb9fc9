# The VNC tests' scripted libvncserver server and the session tests' profiles.
pkg_check_modules(VNCS REQUIRED IMPORTED_TARGET libvncserver)
target_sources(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/vnc/scripted_server.cpp)
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/vnc
                                             ${CMAKE_SOURCE_DIR}/tests/unit/app)
target_link_libraries(${TARGET} PRIVATE PkgConfig::VNCS)
