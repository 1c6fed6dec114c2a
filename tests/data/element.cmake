kestra_add_test(NAME data_element_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/ElementTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ElementListTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ImageDataTests.cpp
  LIBS data_model)
