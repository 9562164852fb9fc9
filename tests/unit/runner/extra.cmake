# The runner's own modules are private to the library; their headers live
# beside the sources and need SDL's.
target_include_directories(${TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/runtime/src)
target_link_libraries(${TARGET} PRIVATE PkgConfig::SDL2)
