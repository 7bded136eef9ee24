# The network tests answer the game's boxes in the sample data set's dialog art and UI font.
target_link_libraries(${target} PRIVATE h3content)
# The module header compiled as C, beside the C++ view of the same records.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/netmodule_layout.c)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/netmodule_layout.c PROPERTIES COMPILE_OPTIONS
                            "-std=c11;-pedantic-errors;-Wall;-Wextra")
