# Tests of the pixel-data model: image description, frames, decompression, colour conversion and colour
# tables, on element lists built in the tests and on the real files of the corpus (checked against pydicom
# and DCMTK through pixel_reference.py).
kestra_add_test(NAME imaging_pixel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImageModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageDecompressTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImagePaletteTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PixelCorpusTest.cpp
  LIBS imaging_pixel)
target_compile_definitions(imaging_pixel_tests PRIVATE
  KESTRA_PIXEL_REFERENCE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/pixel_reference.py")
