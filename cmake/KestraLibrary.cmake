# kestra_library(<name> <STATIC|INTERFACE> [sources...])
# Adds the library kestra_<name> with the alias kestra::<name> (the name other targets link, in the tree
# and in the installed package). A static library's folder is its public include directory; its headers
# are installed flat into include/kestra, where the installed targets find them.
function(kestra_library name kind)
  set(target kestra_${name})
  add_library(${target} ${kind} ${ARGN})
  add_library(kestra::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  if(NOT kind STREQUAL "INTERFACE")
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kestra>)
    kestra_warnings(${target})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestra)
  endif()
  install(TARGETS ${target} EXPORT KestraTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
