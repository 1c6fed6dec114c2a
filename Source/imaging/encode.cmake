# Pixel-data encoding on write: the imaging layer's implementation of the data layer's write hooks.
add_library(imaging_encode STATIC ${CMAKE_CURRENT_LIST_DIR}/DCM_ImageEncode.cpp)
target_include_directories(imaging_encode PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# imaging_render: frames of a turned or flipped image are decoded into the shown geometry before writing.
target_link_libraries(imaging_encode PUBLIC imaging_pixel imaging_render imaging_codecs data rtl)
kestra_warnings(imaging_encode)
# RegisterDicomImaging() (in the pixel library) installs the encoder, so whatever links the pixel library
# links the encoder too; the two static libraries name each other.
target_link_libraries(imaging_pixel PUBLIC imaging_encode)

target_link_libraries(imaging INTERFACE imaging_encode)
