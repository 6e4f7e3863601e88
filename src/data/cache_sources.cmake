set(RYX_DATA_CACHE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/dump_cache.cpp)
# The dump cache talks to the service through the HttpClient interface only; the program picks
# the backend when it wires the engine.
target_link_libraries(ryx_core PUBLIC ryx_net)
