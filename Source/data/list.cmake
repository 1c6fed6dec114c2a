# The data-set list, the frame loader and the table mapping.
add_library(data_list STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/DCM_Datasets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DCM_LoadFrameThread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DCM_TableRecords.cpp)
target_include_directories(data_list PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(data_list PUBLIC data_model db rtl)
kestra_warnings(data_list)
target_link_libraries(data INTERFACE data_list)
