# The sample data set's table and models load in the tests.
target_link_libraries(${target} PRIVATE h3content)
