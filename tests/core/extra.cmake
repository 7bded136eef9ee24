# The start-up tests run the real program.
add_dependencies(${target} halvorn3)
target_compile_definitions(${target} PRIVATE H3_BINARY="$<TARGET_FILE:halvorn3>")

# Modules for the loader tests. Their sources are not part of the test binary.
get_target_property(h3_core_test_sources ${target} SOURCES)
list(FILTER h3_core_test_sources EXCLUDE REGEX "/modules/")
set_property(TARGET ${target} PROPERTY SOURCES ${h3_core_test_sources})
add_library(h3probe MODULE ${dir}/modules/probe.cpp)
add_library(h3probe_base SHARED ${dir}/modules/base.cpp)
add_library(h3probe_needs MODULE ${dir}/modules/needs.cpp)
target_link_libraries(h3probe_needs PRIVATE h3probe_base)
set_target_properties(h3probe_needs PROPERTIES SKIP_BUILD_RPATH ON)
add_dependencies(${target} h3probe h3probe_needs)
target_compile_definitions(${target} PRIVATE H3_PROBE_MODULE="$<TARGET_FILE:h3probe>"
                                             H3_PROBE_NEEDS_MODULE="$<TARGET_FILE:h3probe_needs>")

# A stand-in vest module, under the name the game loads, in a directory of its own.
add_library(h3vest MODULE ${dir}/modules/vest.cpp)
target_include_directories(h3vest PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
set_target_properties(h3vest PROPERTIES PREFIX "" OUTPUT_NAME ivibe_H3 SUFFIX ".so"
                                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/vest)
add_dependencies(${target} h3vest)
target_compile_definitions(${target} PRIVATE H3_VEST_DIR="$<TARGET_FILE_DIR:h3vest>")

# The archive tests run the archive maker.
add_dependencies(${target} hogmaker)
target_compile_definitions(${target} PRIVATE H3_HOGMAKER="$<TARGET_FILE:hogmaker>")

# The settings tests run the first-start seeding tool.
add_dependencies(${target} h3seed)
target_compile_definitions(${target} PRIVATE H3_SEED="$<TARGET_FILE:h3seed>")

# The start-up order tests run on the sample data set.
target_link_libraries(${target} PRIVATE h3content)
