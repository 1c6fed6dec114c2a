kestra_add_test(NAME data_dict_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/VRTableTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DictTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DictTablesIntegrityTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/UIDTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HashListTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VemMsgTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TableGenTests.cpp
  LIBS data_dict)
target_compile_definitions(data_dict_tests PRIVATE
  KESTRA_TABLES_DIR="${KESTRA_ROOT}/Source/data/tables"
  TABLEGEN_PATH="$<TARGET_FILE:tablegen>")
add_dependencies(data_dict_tests tablegen)
