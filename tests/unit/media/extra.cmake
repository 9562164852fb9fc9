# The release test asks GStreamer's leaks tracer directly.
target_link_libraries(${TARGET} PRIVATE PkgConfig::GST)
