# Run by CTest (see LvSuiteTests.cmake): lists the suites of LV_SUITE_PROGRAM
# into LV_SUITE_LIST_FILE when the program is newer than the list, then
# includes the list.
if(NOT EXISTS "${LV_SUITE_PROGRAM}")
  # Not built: one test that says so, as a missing program must not pass.
  add_test([==[${LV_SUITE_PROGRAM}_NOT_BUILT]==] [==[${LV_SUITE_PROGRAM}]==])
  return()
endif()
if(NOT EXISTS "${LV_SUITE_LIST_FILE}" OR "${LV_SUITE_PROGRAM}" IS_NEWER_THAN "${LV_SUITE_LIST_FILE}")
  execute_process(
    COMMAND "${LV_SUITE_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${LV_SUITE_FOLDER}"
    TIMEOUT 60
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${LV_SUITE_PROGRAM} failed (${_result}):\n${_listing}\n${_errors}")
  endif()
  # Suite lines end with "." (a typed or parameterised suite may add
  # "  # ..."), test lines start with two spaces.
  string(REPLACE ";" "\\;" _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  set(_text "")
  set(_suite "")
  set(_enabled FALSE)
  # The last item only ends the last suite.
  foreach(_line IN LISTS _lines ITEMS "(end)")
    if(_line STREQUAL "")
      continue()
    endif()
    if(_line MATCHES "^  ([^ #]+)")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        set(_enabled TRUE)
      endif()
      continue()
    endif()
    if(_suite AND _enabled)
      string(APPEND _text
        "add_test([==[${_suite}]==] [==[${LV_SUITE_PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${LV_SUITE_FOLDER}]==]"
        " TIMEOUT ${LV_SUITE_TIMEOUT} LABELS [==[${LV_SUITE_LABELS}]==])\n")
    endif()
    set(_suite "")
    set(_enabled FALSE)
    if(_line MATCHES "^([^ #]+)\\.")
      set(_suite "${CMAKE_MATCH_1}")
      if(_suite MATCHES "^DISABLED_|/DISABLED_")
        set(_suite "")
      endif()
    endif()
  endforeach()
  file(WRITE "${LV_SUITE_LIST_FILE}" "${_text}")
endif()
include("${LV_SUITE_LIST_FILE}")
