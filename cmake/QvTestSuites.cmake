# The tests of a GoogleTest executable as CTest tests, one per suite.
#
# Each CTest test runs one suite's tests in one process. A process of an
# ASan/UBSan test executable costs about a quarter of a second of CPU before
# and after its tests (loading, registering the instrumented globals, the
# leak checker's scan at exit); one process per test spent more CPU on that
# than on the tests, and on a two-core machine the suite took most of CI's
# time. A suite's tests share a fixture and are written to run one after
# another as GoogleTest runs them; a failure names the test in the output,
# which CTest shows for a failed suite, and a test is still run alone by
# `<executable> --gtest_filter=Suite.Test`.
#
# A test that asserts a wall-clock bound sits in a suite whose name ends in
# `Timed` (a parameterised one `Prefix/SuiteTimed`, a typed one
# `SuiteTimed/0`): such a suite is labelled `timing` as well and never runs
# beside another test (scripts/run-tests runs them after the others, one at
# a time). The label follows the suite's name wherever its file moves.
#
# Each suite writes GoogleTest's XML report to Testing/suites/ of the build,
# from which scripts/run-tests counts the tests that ran, failed and were
# skipped.
set(QV_LIST_TEST_SUITES ${CMAKE_CURRENT_LIST_DIR}/QvListTestSuites.cmake)

# qv_test_suites(<target> <labels> [<test property> <value>]...)
# The suites are listed when the executable links (the list lives beside
# it); CTest reads the list through a script of the test directory.
function(qv_test_suites target labels)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt)
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS ${suites_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D TEST_WORKING_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -D SUITES_FILE=${suites_file} -P ${QV_LIST_TEST_SUITES}
    VERBATIM)
  set(properties "")
  foreach(item IN LISTS ARGN)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(results ${CMAKE_BINARY_DIR}/Testing/suites)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake CONTENT
"if(EXISTS [==[${suites_file}]==])
  file(STRINGS [==[${suites_file}]==] suites)
  foreach(suite IN LISTS suites)
    set(labels [==[${labels}]==])
    set(serial FALSE)
    if(suite MATCHES \"Timed(/[^/.]*)?([.]|$)\")
      list(APPEND labels timing)
      set(serial TRUE)
    endif()
    string(REGEX REPLACE \"[^A-Za-z0-9_]\" \"_\" report \"\${suite}\")
    add_test(\"\${suite}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${suite}.*\"
             \"--gtest_output=xml:${results}/${target}.\${report}.xml\")
    set_tests_properties(\"\${suite}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_SOURCE_DIR}]==]
                         LABELS \"\${labels}\" RUN_SERIAL \${serial}${properties})
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
endfunction()
