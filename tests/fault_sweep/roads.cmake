# Read by CTest when it starts (a TEST_INCLUDE_FILES script): one CTest entry
# per road of the fault sweep, named by the road ("fault_sweep.corvane2_cold"),
# found in the sweep program itself, so a road added to any
# tests/<suite>/*_roads.cpp gets its entry without a list to keep.  A road
# that makes many runs from the start (a bring-up road: every run brings the
# switch up again) is given to several entries ("fault_sweep.corvane2_cold.2of4"),
# each making its share of the runs, so every entry takes about a minute on a
# quiet machine and stays far from its limit on a busy one.
#
# Set by the file that includes this one: SWEEP_EXE (the program),
# SWEEP_ENV (its environment), SWEEP_TIMEOUT (each entry's limit, seconds),
# SWEEP_SPLIT (a regular expression of the roads given to several entries,
# matched against the road's whole test name, "bring_up_roads/bring_up_fault_sweep.
# every_failing_call_ends_as_documented/corvane_cold") and SWEEP_PARTS (how
# many).

cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

if(NOT EXISTS "${SWEEP_EXE}")
  add_test(fault_sweep.list "${CMAKE_COMMAND}" -E echo "${SWEEP_EXE} is not built")
  set_tests_properties(fault_sweep.list PROPERTIES WILL_FAIL TRUE)
  cmake_policy(POP)
  return()
endif()

execute_process(COMMAND "${SWEEP_EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  add_test(fault_sweep.list "${CMAKE_COMMAND}" -E echo "${SWEEP_EXE} --gtest_list_tests: ${listed} ${listing_err}")
  set_tests_properties(fault_sweep.list PROPERTIES WILL_FAIL TRUE)
  cmake_policy(POP)
  return()
endif()

# The listing: a test suite's line ("bring_up_roads/bring_up_fault_sweep.")
# then its tests, indented ("  every_failing_call_ends_as_documented/corvane_cold
# # GetParam() = ..."); a parameterised test's last part is the road's name.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(seen "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT line MATCHES "^  ([^ ]+)")
    continue()
  endif()
  set(test "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*/" "" road "${test}")
  # Two files with a road of one name: the second is told apart by its suite.
  if(road IN_LIST seen)
    string(REGEX REPLACE "[/.]+$" "" prefix "${suite}")
    string(REGEX REPLACE "^.*/" "" prefix "${prefix}")
    set(road "${prefix}.${road}")
  endif()
  list(APPEND seen "${road}")
  set(parts 1)
  if("${suite}${test}" MATCHES "${SWEEP_SPLIT}")
    set(parts ${SWEEP_PARTS})
  endif()
  foreach(k RANGE 1 ${parts})
    if(parts EQUAL 1)
      set(name "fault_sweep.${road}")
      set(env "${SWEEP_ENV}")
    else()
      set(name "fault_sweep.${road}.${k}of${parts}")
      set(env "SWEEP_PART=${k}/${parts};${SWEEP_ENV}")
    endif()
    add_test("${name}" "${SWEEP_EXE}" --gtest_brief=1 "--gtest_filter=${suite}${test}")
    set_tests_properties("${name}" PROPERTIES TIMEOUT ${SWEEP_TIMEOUT} ENVIRONMENT "${env}")
  endforeach()
endforeach()
cmake_policy(POP)
