# The network tests answer the game's boxes in the sample data set's dialog art and UI font.
target_link_libraries(${target} PRIVATE h3content)
