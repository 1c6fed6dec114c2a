# Tests of pixel-data encoding on write: data sets saved in every transfer syntax the encoder writes and read
# back, and the files checked with DCMTK's tools.
kestra_add_test(NAME imaging_encode_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImageEncodeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageEncodeDcmtkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageEncodeCorpusTest.cpp
  LIBS imaging_encode)
