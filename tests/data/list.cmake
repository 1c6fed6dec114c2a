kestra_add_test(NAME data_list_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/DatasetsCorpusTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DatasetsTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TableRecordsTests.cpp
  LIBS data_list db)
