# Dictionary, VR table, UID table, hash list and message texts. The tables are generated from the
# data files in tables/ by tools/tablegen at build time; editing a data file regenerates them.
set(DICT_TABLES ${CMAKE_CURRENT_SOURCE_DIR}/tables)
set(DICT_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${DICT_GENERATED})

function(kestra_tablegen mode output)
  set(inputs ${ARGN})
  add_custom_command(
    OUTPUT ${DICT_GENERATED}/${output}
    COMMAND tablegen ${mode} ${DICT_GENERATED}/${output} ${inputs}
    DEPENDS tablegen ${inputs}
    COMMENT "Generating ${output} from the table files"
    VERBATIM)
endfunction()

kestra_tablegen(vr VRTables.cpp ${DICT_TABLES}/vr.tsv)
kestra_tablegen(dict DictTables.cpp
  ${DICT_TABLES}/vr.tsv ${DICT_TABLES}/dict_standard.tsv
  ${DICT_TABLES}/dict_overlays.tsv ${DICT_TABLES}/dict_additions.tsv)
kestra_tablegen(uid UIDTables.cpp ${DICT_TABLES}/uids.tsv)
kestra_tablegen(msg VemMsgEngTexts.cpp ${DICT_TABLES}/vemmsg_eng.tsv)

add_library(data_dict_generated OBJECT
  ${DICT_GENERATED}/VRTables.cpp
  ${DICT_GENERATED}/DictTables.cpp
  ${DICT_GENERATED}/UIDTables.cpp
  ${DICT_GENERATED}/VemMsgEngTexts.cpp)
target_include_directories(data_dict_generated PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

add_library(data_dict STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/DCM_Dict.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DCM_Hash.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DCM_UID.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VemMsg.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vemmsg_eng.cpp
  $<TARGET_OBJECTS:data_dict_generated>)
target_include_directories(data_dict PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(data_dict PUBLIC rtl)
kestra_warnings(data_dict)
target_link_libraries(data INTERFACE data_dict)
