# Tests of the pixel codecs (JPEG, JPEG 2000, RLE), with real frames of the corpus checked against other
# toolkits (pydicom, DCMTK) where they are installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRA_TEST_OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2>=2.5)
kestra_add_test(NAME imaging_codec_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RleCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JpegCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Jpeg2000CodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodecCorpusTest.cpp
  LIBS imaging_codecs PkgConfig::KESTRA_TEST_OPENJP2)
target_compile_definitions(imaging_codec_tests PRIVATE
  KESTRA_CODEC_FRAMES_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/codec_frames.py")
