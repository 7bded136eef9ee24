# A module built against the sdk header alone reads and writes the player table. Its source is not part
# of the test binary.
get_target_property(h3_objects_test_sources ${target} SOURCES)
list(FILTER h3_objects_test_sources EXCLUDE REGEX "/modules/")
set_property(TARGET ${target} PROPERTY SOURCES ${h3_objects_test_sources})
add_library(h3playerprobe MODULE ${dir}/modules/playerprobe.c)
target_include_directories(h3playerprobe PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
add_dependencies(${target} h3playerprobe)
target_compile_definitions(${target} PRIVATE H3_PLAYER_PROBE_MODULE="$<TARGET_FILE:h3playerprobe>")
# The fireball images are drawn by the sample-content builder.
target_link_libraries(${target} PRIVATE h3content)
