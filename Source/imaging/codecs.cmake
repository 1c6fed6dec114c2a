# Pixel codecs: JPEG through the three builds of the IJG library with the lossless extension (8, 12 and
# 16 bits per sample, from libgdcm-dev), JPEG 2000 through OpenJPEG, and the DICOM RLE codec.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2>=2.5)

add_library(imaging_codecs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CodecFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DcmjpegCommon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dcmjpeg2000Ex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RleCodec.cpp)
target_include_directories(imaging_codecs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(imaging_codecs PUBLIC rtl PRIVATE PkgConfig::OPENJP2)
kestra_warnings(imaging_codecs)

# One implementation compiled once per build. Each copy sees only its own build's headers (they share file
# names with each other and with libjpeg-turbo's), so the include directories stay private to it.
set(KESTRA_IJG_ROOT /usr/include/gdcm-3.0/gdcmjpeg)
foreach(bits 8 12 16)
  find_library(KESTRA_GDCMJPEG${bits}_LIB NAMES gdcmjpeg${bits} REQUIRED)
  add_library(imaging_ijg${bits} OBJECT ${CMAKE_CURRENT_LIST_DIR}/DcmjpegImpl.cpp)
  target_include_directories(imaging_ijg${bits} SYSTEM BEFORE PRIVATE ${KESTRA_IJG_ROOT}/${bits})
  target_include_directories(imaging_ijg${bits} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(imaging_ijg${bits} PRIVATE rtl)
  set_target_properties(imaging_ijg${bits} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  kestra_warnings(imaging_ijg${bits})
  target_sources(imaging_codecs PRIVATE $<TARGET_OBJECTS:imaging_ijg${bits}>)
  target_link_libraries(imaging_codecs PUBLIC ${KESTRA_GDCMJPEG${bits}_LIB})
endforeach()

target_link_libraries(imaging INTERFACE imaging_codecs)
