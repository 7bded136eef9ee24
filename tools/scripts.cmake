# The content builder carries the sample levels' script modules into the archives.
target_compile_definitions(h3content PRIVATE H3_LEVEL1_MODULE="$<TARGET_FILE:h3level1>"
                                             H3_LEVEL2_MODULE="$<TARGET_FILE:h3level2>")
add_dependencies(h3content h3level1 h3level2)
add_custom_command(OUTPUT ${H3_DATA_DIR}/.built APPEND DEPENDS h3level1 h3level2)
