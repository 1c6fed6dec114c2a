# The pixel-data model: image description, frames, decompression, colour conversion and colour tables.
add_library(imaging_pixel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DCM_Image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DCM_ImageDecompress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DCM_ImagePalette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DCM_ImageDrawHandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DCM_ImageParts.cpp)
target_include_directories(imaging_pixel PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# graphics: only its plain geometry records (rectangles) are used here.
target_link_libraries(imaging_pixel PUBLIC imaging_codecs data graphics rtl)
kestra_warnings(imaging_pixel)

target_link_libraries(imaging INTERFACE imaging_pixel)
