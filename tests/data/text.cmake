kestra_add_test(NAME data_text_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ValueTextTests.cpp
  LIBS data_text)
