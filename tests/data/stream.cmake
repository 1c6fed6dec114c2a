kestra_add_test(NAME data_stream_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/StreamReadTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/StreamWriteTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DatasetTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/StreamCorpusTests.cpp
  LIBS data_model)
