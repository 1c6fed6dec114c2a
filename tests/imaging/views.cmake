# The image controls: paint box, image control base and thumbnail items.
if(TARGET imaging_views)
  kestra_add_test(NAME imaging_views_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/views/ImageControlTests.cpp
    LIBS imaging_views)
endif()
