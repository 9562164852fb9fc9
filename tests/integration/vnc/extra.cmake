# The scripted test server is built on libvncserver, linked into this test only.
pkg_check_modules(VNCS REQUIRED IMPORTED_TARGET libvncserver)
target_link_libraries(${TARGET} PRIVATE PkgConfig::VNCS)
