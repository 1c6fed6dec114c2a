# Rendering: display conversion kernels, rendering of frames into bitmaps, frame geometry, region
# statistics and thumbnails.
add_library(imaging_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DCM_DisplayKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DCM_ImageRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DCM_ImageGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DCM_ImageRegion.cpp)
target_include_directories(imaging_render PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(imaging_render PUBLIC imaging_pixel graphics data rtl)
kestra_warnings(imaging_render)

target_link_libraries(imaging INTERFACE imaging_render)
