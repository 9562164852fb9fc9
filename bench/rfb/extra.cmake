# libvncclient is the reference the end-to-end figure is compared with; it is
# linked into this benchmark only.
pkg_check_modules(VNCC REQUIRED IMPORTED_TARGET libvncclient)
target_link_libraries(${TARGET} PRIVATE PkgConfig::VNCC)
# The server byte builder of the unit tests makes the benchmark's updates.
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/rfb)
