# The installed CMake package: find_package(Kestra) gives the targets kestra::rtl, kestra::data,
# kestra::imaging and the libraries of each area (kestra::data_dict, kestra::imaging_codecs, ...).
include(CMakePackageConfigHelpers)
set(KESTRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestra)

install(EXPORT KestraTargets NAMESPACE kestra:: FILE KestraTargets.cmake DESTINATION ${KESTRA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KestraConfig.cmake INSTALL_DESTINATION ${KESTRA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestraConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/KestraConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KestraConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/KestraDependencies.cmake
  DESTINATION ${KESTRA_CMAKE_DIR})
