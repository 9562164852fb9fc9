# Renders are compared with reference images read back by cairo; the
# scripted RFB server of the rfb tests feeds the polling of a VNC session.
target_link_libraries(${TARGET} PRIVATE PkgConfig::CAIRO)
target_sources(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/rfb/fake_server.cpp)
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/rfb)
# Pointer input over a VNC picture is checked against the scripted
# libvncserver test server, whose sources this executable shares.
pkg_check_modules(VNCS REQUIRED IMPORTED_TARGET libvncserver)
target_sources(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/vnc/scripted_server.cpp)
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration/vnc ${CMAKE_SOURCE_DIR}/tests/unit/app)
target_link_libraries(${TARGET} PRIVATE PkgConfig::VNCS)
