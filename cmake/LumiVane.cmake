# Helpers that turn one folder (Inc/, Src/, Tests/) into one static library
# and one GoogleTest executable. Sources are globbed so that adding a class
# means adding its files, nothing else.
#
# Build speed is handled here, so that every library gets it without asking:
# - unity builds (LV_UNITY): the sources of one target are compiled a few at a
#   time in one unit, which parses the shared headers once per batch. A library
#   whose sources clash on file-local names passes NO_UNITY to lv_library, one
#   whose test files clash passes NO_UNITY_TESTS;
# - one precompiled header with GoogleTest and the common standard headers
#   (LV_PCH), shared by every test program of the tree;
# - the aggregate targets `lv_all_tests` (every test program, see
#   lv_test_program) and, with LV_BENCH, `lv_benchmarks`, so that a build can
#   ask for what it runs;
# - under ThreadSanitizer (LV_TSAN) a test program holds only the test files
#   whose suites or tests are named "...Concurrency..." (the ones the TSan run
#   selects) plus the support files of its Tests/ folder (files without tests);
#   a library without such tests gets no test program in that tree;
# - with LV_ALL_TESTS off (the optimised tree of test.sh) only the test programs
#   whose results depend on the optimisation are built (see lv_tests); the
#   sanitizer tree builds and runs every test.

include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/LvSuiteTests.cmake)

# One CTest test per GoogleTest suite instead of per test (see
# LvSuiteTests.cmake); the sanitizer tree turns it on.
option(LV_TESTS_BY_SUITE "Register one CTest test per GoogleTest suite" OFF)

# Sources merged into one unity unit. Larger batches parse fewer headers;
# smaller ones keep two cores busy to the end and keep the units small.
set(LV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity-build unit")

if(NOT TARGET lv_all_tests)
  add_custom_target(lv_all_tests)
endif()

# lv_unity(<target> [NO_UNITY])
# Turns on the unity build for <target> unless LV_UNITY is off or NO_UNITY was given.
function(lv_unity target no_unity)
  if(LV_UNITY AND NOT no_unity)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${LV_UNITY_BATCH_SIZE})
  endif()
endfunction()

# lv_library(<name> <dir> [DEPS <targets...>] [PUBLIC_INC <dir>] [NO_UNITY] [NO_UNITY_TESTS]
#            [AREAS <folder>...])
# Builds a static library from <dir>/Src/*.cpp, exporting <dir>/Inc (or the
# given include folder) and linking the listed targets.
# AREAS: the library is gathered from these folders of <dir>, each with its
# own Inc/, Src/ and Tests/, taken as <dir> is taken without them (every
# Inc/ exported, every Src/ private to the library and its tests).
function(lv_library name dir)
  cmake_parse_arguments(LV "NO_UNITY;NO_UNITY_TESTS" "PUBLIC_INC" "DEPS;AREAS" ${ARGN})
  set(_dirs ${dir})
  if(LV_AREAS)
    list(TRANSFORM LV_AREAS PREPEND ${dir}/ OUTPUT_VARIABLE _dirs)
  endif()
  set(_srcs)
  foreach(_dir ${_dirs})
    file(GLOB_RECURSE _dir_srcs CONFIGURE_DEPENDS ${_dir}/Src/*.cpp ${_dir}/Src/*.c)
    list(APPEND _srcs ${_dir_srcs})
  endforeach()
  # A library without sources yet still links: it gets one empty unit.
  set(_stub ${CMAKE_BINARY_DIR}/lv_stub/${name}_stub.cpp)
  if(NOT EXISTS ${_stub})
    file(WRITE ${_stub} "// intentionally empty\n")
  endif()
  add_library(${name} STATIC ${_srcs} ${_stub})
  # The library's folder, where lv_tests and the fuzz targets find it.
  set_property(TARGET ${name} PROPERTY LV_DIR ${dir})
  # lv_tests takes the tests of the same area folders.
  if(LV_AREAS)
    set_property(TARGET ${name} PROPERTY LV_FOLDERS "${_dirs}")
  endif()
  if(LV_PUBLIC_INC)
    target_include_directories(${name} PUBLIC ${LV_PUBLIC_INC})
  else()
    list(TRANSFORM _dirs APPEND /Inc OUTPUT_VARIABLE _inc_dirs)
    target_include_directories(${name} PUBLIC ${_inc_dirs})
  endif()
  list(TRANSFORM _dirs APPEND /Src OUTPUT_VARIABLE _src_dirs)
  target_include_directories(${name} PRIVATE ${_src_dirs})
  if(LV_DEPS)
    target_link_libraries(${name} PUBLIC ${LV_DEPS})
  endif()
  lv_unity(${name} "${LV_NO_UNITY}")
  set_property(TARGET ${name} PROPERTY LV_NO_UNITY_TESTS "${LV_NO_UNITY_TESTS}")
endfunction()

# The headers of the test programs' shared precompiled header.
set(LV_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <atomic> <cstdint> <cstring> <functional>
  <memory> <string> <thread> <vector>)

# lv_test_code_options(<target>)
# Test programs' own code is compiled with lighter settings than the product
# code, which keeps every check and optimisation of its tree: the test
# sources (GoogleTest and GoogleMock templates, fixtures) are most of the
# compile time of every tree.
#  - In the sanitizer tree, without UBSan's vptr, null and alignment checks,
#    which cost about half the compile time of a test file there (AddressSanitizer
#    still stops on a null or freed object reached from a test).
#  - In the optimised tree at -O1 instead of -O3: a third less compile time,
#    while the code under test is compiled as before. (scripts/build.sh makes
#    the ThreadSanitizer tree -O1 as a whole; a hand-made RelWithDebInfo tree
#    keeps -O2 for its code under test.)
function(lv_test_code_options target)
  if(LV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr,null,alignment)
  elseif(NOT LV_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# lv_test_pch_target(<out-var>)
# Returns the target that owns the precompiled header of the test programs,
# creating it on first use. It is an executable like the test programs, so
# that its header is built with the same code-generation flags.
function(lv_test_pch_target out)
  if(NOT TARGET lv_test_pch)
    set(_main ${CMAKE_BINARY_DIR}/lv_stub/lv_test_pch_main.cpp)
    if(NOT EXISTS ${_main})
      file(WRITE ${_main} "int main() { return 0; }\n")
    endif()
    add_executable(lv_test_pch EXCLUDE_FROM_ALL ${_main})
    target_link_libraries(lv_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(lv_test_pch PRIVATE ${LV_TEST_PCH_HEADERS})
    lv_test_code_options(lv_test_pch)
  endif()
  set(${out} lv_test_pch PARENT_SCOPE)
endfunction()

# lv_test_program(<target> [<no-unity>] [PCH <header>...])
# Makes <target> one of the test programs: built by `lv_all_tests` (the only
# target test.sh builds before running CTest), with the shared precompiled
# header and, unless <no-unity> is true, as a unity build. A test program made
# outside lv_tests (a fuzz target's regression driver, say) calls this too.
# A program whose sources are compiled with flags or definitions of their own
# (Qt's, say) cannot reuse the shared header: PCH gives it a header of its
# own, of the shared headers and the ones listed.
function(lv_test_program target)
  cmake_parse_arguments(_ARG "" "" "PCH" ${ARGN})
  set(_no_unity "${_ARG_UNPARSED_ARGUMENTS}")
  lv_unity(${target} "${_no_unity}")
  # GCC takes a test file merged into a unity unit for a header, and warns of
  # every test whose fixture is file-local ("uses the anonymous namespace");
  # in a test file of its own that is what the fixture is meant to be.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    get_target_property(_unity ${target} UNITY_BUILD)
    if(_unity)
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  lv_test_code_options(${target})
  if(LV_PCH AND _ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${LV_TEST_PCH_HEADERS} ${_ARG_PCH})
  elseif(LV_PCH)
    lv_test_pch_target(_pch)
    target_precompile_headers(${target} REUSE_FROM ${_pch})
  endif()
  add_dependencies(lv_all_tests ${target})
endfunction()

# lv_test_file_kind(<file> <out-var>)
# Sorts a test source for the ThreadSanitizer tree: "concurrency" when one of
# the tests it defines is named "...Concurrency..." (the name the TSan run
# selects by), "support" when it defines no test, "" otherwise.
function(lv_test_file_kind file out)
  file(STRINGS ${file} _tests REGEX
       "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P)[ \t]*\\(")
  if(NOT _tests)
    set(${out} support PARENT_SCOPE)
  elseif(_tests MATCHES "Concurrency")
    set(${out} concurrency PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# lv_tests(<name> <dir> [DEPS <targets...>] [PCH <header>...]
#          [OPTIMISED | OPTIMISED_FILES <file>...])
# Builds <name>_tests from <dir>/Tests/**/*.cpp and registers every test with CTest
# (every suite, with LV_TESTS_BY_SUITE). Every test program links the platform
# layer's test helpers (PlatformTestSupport).
# A library gathered from area folders (lv_library AREAS) takes the tests of
# every area, <dir>/<area>/Tests/**/*.cpp.
# PCH gives the program a precompiled header of its own (see lv_test_program).
# OPTIMISED: the program's results depend on the optimisation (numeric code,
# code chosen at run time by the processor's features), so it is built with
# LV_ALL_TESTS off too; OPTIMISED_FILES: only these files of <dir>/Tests are
# (with the folder's support files). Without either, LV_ALL_TESTS off makes no
# program.
# In the ThreadSanitizer tree, and with LV_ALL_TESTS off, <name>_tests may not
# exist: check with if(TARGET <name>_tests) before adding to it.
function(lv_tests name dir)
  # (Prefix _ARG: LV_PCH is the option of the whole tree.)
  cmake_parse_arguments(_ARG "OPTIMISED" "" "DEPS;PCH;OPTIMISED_FILES" ${ARGN})
  set(LV_DEPS ${_ARG_DEPS})
  set(_own_pch ${_ARG_PCH})
  get_target_property(_dirs ${name} LV_FOLDERS)
  if(NOT _dirs)
    set(_dirs ${dir})
  endif()
  set(_srcs)
  foreach(_dir ${_dirs})
    file(GLOB_RECURSE _dir_srcs CONFIGURE_DEPENDS ${_dir}/Tests/*.cpp)
    list(APPEND _srcs ${_dir_srcs})
  endforeach()
  if(NOT LV_ALL_TESTS AND NOT _ARG_OPTIMISED)
    # (Each name is looked for in the Tests/ folder of each of the library's
    # folders.)
    set(_named)
    foreach(_file ${_ARG_OPTIMISED_FILES})
      set(_found ${dir}/Tests/${_file})
      foreach(_dir ${_dirs})
        if(EXISTS ${_dir}/Tests/${_file})
          set(_found ${_dir}/Tests/${_file})
        endif()
      endforeach()
      list(APPEND _named ${_found})
    endforeach()
    set(_ARG_OPTIMISED_FILES ${_named})
    foreach(_src ${_ARG_OPTIMISED_FILES})
      if(NOT _src IN_LIST _srcs)
        message(FATAL_ERROR "lv_tests(${name}): OPTIMISED_FILES names ${_src}, which is not a test file")
      endif()
    endforeach()
    set(_kept)
    if(_ARG_OPTIMISED_FILES)
      foreach(_src ${_srcs})
        lv_test_file_kind(${_src} _kind)
        if(_kind STREQUAL "support" OR _src IN_LIST _ARG_OPTIMISED_FILES)
          list(APPEND _kept ${_src})
        endif()
      endforeach()
    endif()
    set(_srcs ${_kept})
  endif()
  if(LV_TSAN AND _srcs)
    # The choice reads the files' contents: editing a test file re-runs
    # CMake in this tree so that a new Concurrency suite is picked up.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_srcs})
    set(_kept)
    set(_has_tests FALSE)
    foreach(_src ${_srcs})
      lv_test_file_kind(${_src} _kind)
      if(_kind STREQUAL "concurrency")
        set(_has_tests TRUE)
      endif()
      if(_kind)
        list(APPEND _kept ${_src})
      endif()
    endforeach()
    set(_srcs)
    if(_has_tests)
      set(_srcs ${_kept})
    endif()
  endif()
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name}_tests ${_srcs})
  list(TRANSFORM _dirs APPEND /Tests OUTPUT_VARIABLE _test_dirs)
  list(TRANSFORM _dirs APPEND /Src OUTPUT_VARIABLE _src_dirs)
  target_include_directories(${name}_tests PRIVATE ${_test_dirs} ${_src_dirs})
  target_link_libraries(${name}_tests PRIVATE ${name} ${LV_DEPS} PlatformTestSupport
                        GTest::gtest GTest::gmock GTest::gtest_main)
  get_target_property(_no_unity ${name} LV_NO_UNITY_TESTS)
  if(_own_pch)
    lv_test_program(${name}_tests "${_no_unity}" PCH ${_own_pch})
  else()
    lv_test_program(${name}_tests "${_no_unity}")
  endif()
  if(LV_TESTS_BY_SUITE)
    lv_discover_suites(${name}_tests TIMEOUT 1500 LABELS "${name}")
  else()
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 600 LABELS "${name}")
  endif()
endfunction()

# lv_check_link_cycles()
# Fails the configuration when libraries of the tree link one another in a
# circle, naming it. Static libraries may name one another both ways (the
# linker repeats them), which would let a library call one above it unseen:
# the floors hold only while every link goes one way. Call it once, after
# every library of the tree is made.
function(lv_check_link_cycles)
  set(_libs)
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target ${_targets})
      get_target_property(_type ${_target} TYPE)
      if(_type MATCHES "_LIBRARY$")
        list(APPEND _libs ${_target})
      endif()
    endforeach()
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
  endwhile()
  foreach(_lib ${_libs})
    _lv_link_visit(${_lib} "")
  endforeach()
endfunction()

# _lv_link_visit(<library> <path>): depth-first walk of the links of
# <library>, reached through the libraries of <path>.
function(_lv_link_visit lib path)
  get_property(_state GLOBAL PROPERTY _LV_LINK_VISIT_${lib})
  if(_state STREQUAL "done")
    return()
  endif()
  if(_state STREQUAL "open")
    list(FIND path ${lib} _at)
    list(SUBLIST path ${_at} -1 _circle)
    list(APPEND _circle ${lib})
    list(JOIN _circle " -> " _text)
    message(FATAL_ERROR "Libraries link one another in a circle: ${_text}. "
                        "A library links only the libraries below it.")
  endif()
  set_property(GLOBAL PROPERTY _LV_LINK_VISIT_${lib} open)
  list(APPEND path ${lib})
  get_target_property(_deps ${lib} LINK_LIBRARIES)
  if(_deps)
    foreach(_dep ${_deps})
      if(NOT TARGET ${_dep})
        continue()
      endif()
      get_target_property(_aliased ${_dep} ALIASED_TARGET)
      if(_aliased)
        set(_dep ${_aliased})
      endif()
      get_target_property(_imported ${_dep} IMPORTED)
      get_target_property(_type ${_dep} TYPE)
      if(NOT _imported AND _type MATCHES "_LIBRARY$")
        _lv_link_visit(${_dep} "${path}")
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY _LV_LINK_VISIT_${lib} done)
endfunction()
