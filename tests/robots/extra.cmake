# Stand-in agent libraries, under the name the game loads, each in a directory of its own that the tests
# give as the program's directory: a whole one and one without its tick. Their source is not part of the
# test binary.
get_target_property(h3_robots_test_sources ${target} SOURCES)
list(FILTER h3_robots_test_sources EXCLUDE REGEX "/modules/")
set_property(TARGET ${target} PROPERTY SOURCES ${h3_robots_test_sources})
add_library(h3soar MODULE ${dir}/modules/soar.cpp)
target_include_directories(h3soar PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
set_target_properties(h3soar PROPERTIES PREFIX "" OUTPUT_NAME Soar SUFFIX ".so"
                                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/soar)
add_library(h3soar_notick MODULE ${dir}/modules/soar.cpp)
target_include_directories(h3soar_notick PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
target_compile_definitions(h3soar_notick PRIVATE SOAR_STUB_NO_TICK)
set_target_properties(h3soar_notick PROPERTIES PREFIX "" OUTPUT_NAME Soar SUFFIX ".so"
                                               LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/soar-notick)
add_dependencies(${target} h3soar h3soar_notick)
target_compile_definitions(${target} PRIVATE H3_SOAR_DIR="$<TARGET_FILE_DIR:h3soar>"
                                             H3_SOAR_NOTICK_DIR="$<TARGET_FILE_DIR:h3soar_notick>")
# The arena fights in the sample level, read from the sample-content builder.
target_link_libraries(${target} PRIVATE h3content)
