# The script tests load the probe module in its variants from a "scripts" directory of their own.
add_dependencies(${target} ${H3_SCRIPT_PROBES})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/modules/scriptprobe)
target_compile_definitions(${target} PRIVATE H3_SCRIPT_PROBE_DIR="${H3_SCRIPT_PROBE_DIR}")
# The mission tests play the sample mission.
target_link_libraries(${target} PRIVATE h3content)
