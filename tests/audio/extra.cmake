# The movie tests play the sample data set's movies.
target_link_libraries(${target} PRIVATE h3content)
