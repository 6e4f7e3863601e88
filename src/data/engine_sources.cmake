# The engine's data access: the shared instance, the load queue and caches, the item index.
set(RYX_DATA_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/shared_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_card.cpp
)
