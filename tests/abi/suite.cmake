set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)

# The shared object exports C names only.
add_test(NAME abi.exports_only_c_names
         COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:halbrx> -P ${dir}/exports_check.cmake)

# A slot filled with a function of another type, or without its row in sight,
# does not compile; nor does the whole table with a row given twice, nor a
# row (and so a slot name) that names another slot's operation.
set(abi_compile ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -Wall -Wextra -Werror
    -I${CMAKE_SOURCE_DIR}/backend/brx ${dir}/compile_checks/slot_type_check.cc)
add_test(NAME abi.slot_of_its_own_type_compiles COMMAND ${abi_compile} -DSLOT_RIGHT_TYPE)
foreach(check
    "SLOT_WRONG_RESULT|hal_brx_port_max_get does not have the function type of its slot"
    "SLOT_WRONG_ARGUMENTS|hal_brx_port_name_get does not have the function type of its slot"
    "SLOT_WITHOUT_ROW|hal_brx_bond_evpn_mh_bum_resync: its slot has no row"
    "SLOT_ROW_TWICE|redefinition of .*backend_slot_row<7>"
    "SLOT_ROW_MISNAMED|slot 106 is not named hal_brx_bond_create"
    "SLOT_SECOND_ROW_MISPLACED|slot 92 is not the second slot named hal_brx_vlan_dump_all"
    "SLOT_UNKNOWN_NAME|hal_brx_no_such_operation is not a backend operation")
  string(REPLACE "|" ";" parts "${check}")
  list(GET parts 0 case)
  list(GET parts 1 refusal)
  string(TOLOWER ${case} name)
  add_test(NAME abi.refused_${name} COMMAND ${abi_compile} -D${case})
  set_tests_properties(abi.refused_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${refusal}")
endforeach()
