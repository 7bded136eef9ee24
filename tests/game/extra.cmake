# The start-up and settings tests run the real program and the first-start seeding tool.
add_dependencies(${target} halvorn3 h3seed)
target_compile_definitions(${target} PRIVATE H3_BINARY="$<TARGET_FILE:halvorn3>" H3_SEED="$<TARGET_FILE:h3seed>")

# The sequencer and frame tests run on the sample data set.
target_link_libraries(${target} PRIVATE h3content)
