# The view's pictures are drawn of the sample data set's levels and textures.
target_link_libraries(${target} PRIVATE h3content)
# Pictures a person may look at, kept in the build tree.
target_compile_definitions(${target} PRIVATE H3_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
