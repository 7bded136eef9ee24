target_link_libraries(${target} PRIVATE h3content)
