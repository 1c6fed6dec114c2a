# Tests of rendering: the display kernels and window tables, rendering of frames into 32-bit and 24-bit
# bitmaps, frame geometry, region statistics, colour-table files, thumbnails, and every image of the corpus.
kestra_add_test(NAME imaging_render_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DisplayKernelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageRenderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageGeometryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageRegionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderCorpusTest.cpp
  LIBS imaging_render)
