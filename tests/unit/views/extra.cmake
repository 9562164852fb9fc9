# The reference-image tests read PNG files back with cairo.
target_link_libraries(${TARGET} PRIVATE PkgConfig::CAIRO)
