# What the toolkit's libraries link from the system. Read by the build and, installed next to
# KestraConfig.cmake, by projects that use the installed package: the exported static libraries name
# these targets in their link interfaces.
include(CMakeFindDependencyMacro)

# Inside find_package(Kestra) a missing dependency makes the package "not found"; in our own build it
# stops the configuration.
macro(kestra_find_dependency)
  if(CMAKE_FIND_PACKAGE_NAME STREQUAL "Kestra")
    find_dependency(${ARGV})
  else()
    find_package(${ARGV} REQUIRED)
  endif()
endmacro()

kestra_find_dependency(Iconv)
kestra_find_dependency(Freetype)
kestra_find_dependency(PkgConfig)
if(NOT TARGET PkgConfig::KESTRA_OPENJP2)
  pkg_check_modules(KESTRA_OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2>=2.5)
endif()
# Video in data sets and AVI files: FFmpeg's demuxers, decoders and scaler.
if(NOT TARGET PkgConfig::KESTRA_FFMPEG)
  pkg_check_modules(KESTRA_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
endif()

# The three builds of the IJG library with the lossless extension (8, 12 and 16 bits per sample) that
# libgdcm-dev ships; Debian provides no CMake package for them alone.
foreach(_kestra_bits 8 12 16)
  if(NOT TARGET kestra::gdcmjpeg${_kestra_bits})
    find_library(KESTRA_GDCMJPEG${_kestra_bits}_LIB NAMES gdcmjpeg${_kestra_bits} REQUIRED)
    add_library(kestra::gdcmjpeg${_kestra_bits} UNKNOWN IMPORTED)
    set_target_properties(kestra::gdcmjpeg${_kestra_bits} PROPERTIES
      IMPORTED_LOCATION ${KESTRA_GDCMJPEG${_kestra_bits}_LIB})
  endif()
endforeach()
unset(_kestra_bits)

# The operating-system and window layers talk to the X server; the library loader needs the threads
# library of the system. The window layer's clipboard writes and reads PNG files.
kestra_find_dependency(X11)
kestra_find_dependency(Threads)
kestra_find_dependency(PNG)

# The raster file formats.
kestra_find_dependency(TIFF 4.5)
kestra_find_dependency(JPEG)
