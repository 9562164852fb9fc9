# The scripted test server is built on libvncserver, linked into this test only.
pkg_check_modules(VNCS REQUIRED IMPORTED_TARGET libvncserver)
target_link_libraries(${TARGET} PRIVATE PkgConfig::VNCS)
# A server flooding updates into a client that cannot keep up, on a machine
# loaded by the other tests, sometimes stalls loopback delivery itself and the
# client then waits in the middle of an update; alone the tests run as meant.
set(run_serial TRUE)
