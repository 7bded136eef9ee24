# The network tests answer the game's boxes in the sample data set's dialog art and UI font.
target_link_libraries(${target} PRIVATE h3content)
# The module header compiled as C, beside the C++ view of the same records.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/netmodule_layout.c)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/netmodule_layout.c PROPERTIES COMPILE_OPTIONS
                            "-std=c11;-pedantic-errors;-Wall;-Wextra;-Werror")
# The game-type and connection modules the module tests load, with the variants that must be refused.
add_dependencies(${target} h3anarchy h3anarchy_version h3anarchy_noclose h3directip h3directip_version
                 h3directip_noclose h3directip_score)
# A connection module built as an outside author builds one, that the connection-table tests load.
h3_script_module(h3connprobe SOURCES ${CMAKE_CURRENT_LIST_DIR}/connprobe.c OUTPUT_DIR ${H3_NETMODULE_TEST_DIR}
                 OUTPUT_NAME connprobe SUFFIX ".so")
# A two-team game type built the same way, that the team game's processes play.
h3_script_module(h3twoteams SOURCES ${CMAKE_CURRENT_LIST_DIR}/twoteams.c OUTPUT_DIR ${H3_NETMODULE_TEST_DIR}
                 OUTPUT_NAME twoteams SUFFIX ".so")
add_dependencies(${target} h3connprobe h3twoteams)
target_compile_definitions(${target} PRIVATE H3_CONNPROBE_MODULE="$<TARGET_FILE:h3connprobe>"
                                             H3_TWOTEAMS_MODULE="$<TARGET_FILE:h3twoteams>")
target_compile_definitions(${target} PRIVATE H3_ANARCHY_MODULE="$<TARGET_FILE:h3anarchy>"
                                             H3_DIRECTIP_MODULE="$<TARGET_FILE:h3directip>"
                                             H3_NETMODULE_TEST_DIR="${H3_NETMODULE_TEST_DIR}")
# The multiplayer menus' test hosts a game that the real program, on a data set of its own, joins.
add_dependencies(${target} halvorn3 mkcontent h3seed)
target_compile_definitions(${target} PRIVATE H3_BINARY="$<TARGET_FILE:halvorn3>" H3_MKCONTENT="$<TARGET_FILE:mkcontent>"
                                             H3_SEED="$<TARGET_FILE:h3seed>")
# A game type written in C against the module header alone, as an outside author would, that uses its table.
h3_script_module(h3gametable SOURCES ${CMAKE_CURRENT_LIST_DIR}/gametable/gametable.c OUTPUT_DIR ${H3_NETMODULE_TEST_DIR}
                 OUTPUT_NAME gametable SUFFIX ".so" DEFINES "")
target_compile_options(h3gametable PRIVATE -Wall -Wextra -Werror)
add_dependencies(${target} h3gametable)
target_compile_definitions(${target} PRIVATE H3_GAMETABLE_MODULE="$<TARGET_FILE:h3gametable>")
