# The UI tests draw in the sample data set's small UI font.
target_link_libraries(${target} PRIVATE h3content)
