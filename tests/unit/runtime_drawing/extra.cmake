# The render tests read PNG files back with cairo; the text tests compare
# caret positions with Pango's own.
target_link_libraries(${TARGET} PRIVATE PkgConfig::CAIRO PkgConfig::PANGO)
