# The content builder carries the sample levels' script modules into the archives.
target_compile_definitions(h3content PRIVATE H3_LEVEL1_MODULE="$<TARGET_FILE:h3level1>"
                                             H3_LEVEL2_MODULE="$<TARGET_FILE:h3level2>")
add_dependencies(h3content h3level1 h3level2)
add_custom_command(OUTPUT ${H3_DATA_DIR}/.built APPEND DEPENDS h3level1 h3level2)
# ... and the game-type and connection modules into archives of their own.
target_compile_definitions(h3content PRIVATE H3_ANARCHY_MODULE="$<TARGET_FILE:h3anarchy>"
                                             H3_DIRECTIP_MODULE="$<TARGET_FILE:h3directip>")
add_dependencies(h3content h3anarchy h3directip)
add_custom_command(OUTPUT ${H3_DATA_DIR}/.built APPEND DEPENDS h3anarchy h3directip)
