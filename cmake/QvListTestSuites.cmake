# Run after a test executable links (cmake -P): writes the names of its
# GoogleTest suites, one a line, to SUITES_FILE, as the executable lists
# them (a parameterised suite as "Prefix/Suite", a typed one as "Suite/0").
#   -D TEST_EXECUTABLE=... -D TEST_WORKING_DIR=... -D SUITES_FILE=...
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${SUITES_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()
# A suite's line is its name and a dot, perhaps followed by a comment on
# its type parameter; the tests' lines are indented; other lines (gtest_main
# says where main() is from) have spaces before any dot.
# Comments (type and value parameters) may hold list separators.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;]" "" listing "${listing}")
string(REPLACE "\n" ";" all_lines "${listing}")
set(suites "")
foreach(line IN LISTS all_lines)
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    string(APPEND suites "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE "${SUITES_FILE}.new" "${suites}")
file(RENAME "${SUITES_FILE}.new" "${SUITES_FILE}")
