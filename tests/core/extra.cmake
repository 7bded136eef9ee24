# The start-up tests run the real program.
add_dependencies(${target} halvorn3)
target_compile_definitions(${target} PRIVATE H3_BINARY="$<TARGET_FILE:halvorn3>")
