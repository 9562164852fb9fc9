# libvterm is the reference the terminal is measured against; only the
# benchmark links it.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
target_link_libraries(${TARGET} PRIVATE PkgConfig::VTERM)
