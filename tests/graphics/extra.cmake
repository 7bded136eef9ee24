# The drawing tests draw the sample data set's models.
target_link_libraries(${target} PRIVATE h3content)
