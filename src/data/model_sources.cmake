set(RYX_DATA_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/json_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veldran_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objective_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views.cpp
)
