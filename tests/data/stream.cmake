kestra_add_test(NAME data_stream_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/StreamCorpusTests.cpp
  LIBS data_model)
