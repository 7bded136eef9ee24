# The sample data set's table loads in the tests.
target_link_libraries(${target} PRIVATE h3content)
