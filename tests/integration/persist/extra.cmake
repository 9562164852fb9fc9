# A helper process that opens the shared document, waits for a go signal on
# stdin and then saves connections, so two of them can race on one file.
add_executable(persist_save_helper ${CMAKE_CURRENT_LIST_DIR}/save_helper.cc)
target_link_libraries(persist_save_helper PRIVATE ondrel_core)
add_dependencies(${TARGET} persist_save_helper)
target_compile_definitions(${TARGET} PRIVATE PERSIST_SAVE_HELPER="$<TARGET_FILE:persist_save_helper>")
