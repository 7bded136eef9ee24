# The start-up test builds a fresh data set and runs the real program on it.
target_link_libraries(${target} PRIVATE h3content)
add_dependencies(${target} halvorn3)
target_compile_definitions(${target} PRIVATE H3_BINARY="$<TARGET_FILE:halvorn3>")
add_dependencies(${target} h3seed)
target_compile_definitions(${target} PRIVATE H3_SEED="$<TARGET_FILE:h3seed>")
# ./play's own steps after its build: the launcher script, run on this build.
target_compile_definitions(${target} PRIVATE H3_LAUNCH="${CMAKE_SOURCE_DIR}/scripts/launch"
                                             H3_BUILD_DIR="${CMAKE_BINARY_DIR}")
# The time test runs on the data set the content tool builds, its sample demo included.
add_dependencies(${target} mkcontent)
target_compile_definitions(${target} PRIVATE H3_MKCONTENT="$<TARGET_FILE:mkcontent>")
# The mission download carries the script probe inside the mission it fetches.
add_dependencies(${target} ${H3_SCRIPT_PROBES})
target_compile_definitions(${target} PRIVATE H3_SCRIPT_PROBE_DIR="${H3_SCRIPT_PROBE_DIR}")
# Two players on one machine: the connection module's build that writes down the score events it gets.
add_dependencies(${target} h3directip_score)
target_compile_definitions(${target} PRIVATE H3_NETMODULE_TEST_DIR="${H3_NETMODULE_TEST_DIR}")
