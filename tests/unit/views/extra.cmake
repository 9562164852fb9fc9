# Renders are compared with reference images read back by cairo.
target_link_libraries(${TARGET} PRIVATE PkgConfig::CAIRO)
