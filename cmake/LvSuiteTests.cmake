# lv_discover_suites(<target> TIMEOUT <seconds> LABELS <labels...>)
# Registers with CTest one test per GoogleTest suite of <target>: the test
# "Suite" runs `<target> --gtest_filter=Suite.*` in the program's folder.
# The suites are read from `<target> --gtest_list_tests` when CTest starts
# (again only after the program changed), as gtest_discover_tests reads the
# tests. Suites whose tests are all disabled are not registered.
#
# A tree whose every test process costs a lot to start (the sanitizer tree:
# about half a second of start and leak check per process) registers suites
# instead of single tests; one process then runs a suite's tests in turn.
set(LV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LvSuiteTestsAdd.cmake)

function(lv_discover_suites target)
  cmake_parse_arguments(_ARG "" "TIMEOUT" "LABELS" ${ARGN})
  set(_list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(_include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${_include_file}" CONTENT
"set(LV_SUITE_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(LV_SUITE_FOLDER [==[$<TARGET_FILE_DIR:${target}>]==])
set(LV_SUITE_LIST_FILE [==[${_list_file}]==])
set(LV_SUITE_TIMEOUT [==[${_ARG_TIMEOUT}]==])
set(LV_SUITE_LABELS [==[${_ARG_LABELS}]==])
include([==[${LV_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include_file}")
endfunction()
