# Helpers that turn one folder (Inc/, Src/, Tests/) into one static library
# and one GoogleTest executable. Sources are globbed so that adding a class
# means adding its files, nothing else.

include(GoogleTest)

# lv_library(<name> <dir> [DEPS <targets...>] [PUBLIC_INC <dir>])
# Builds a static library from <dir>/Src/*.cpp, exporting <dir>/Inc (or the
# given include folder) and linking the listed targets.
function(lv_library name dir)
  cmake_parse_arguments(LV "" "PUBLIC_INC" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/Src/*.cpp ${dir}/Src/*.c)
  # A library without sources yet still links: it gets one empty unit.
  set(_stub ${CMAKE_BINARY_DIR}/lv_stub/${name}_stub.cpp)
  if(NOT EXISTS ${_stub})
    file(WRITE ${_stub} "// intentionally empty\n")
  endif()
  add_library(${name} STATIC ${_srcs} ${_stub})
  if(LV_PUBLIC_INC)
    target_include_directories(${name} PUBLIC ${LV_PUBLIC_INC})
  else()
    target_include_directories(${name} PUBLIC ${dir}/Inc)
  endif()
  target_include_directories(${name} PRIVATE ${dir}/Src)
  if(LV_DEPS)
    target_link_libraries(${name} PUBLIC ${LV_DEPS})
  endif()
endfunction()

# lv_tests(<name> <dir> [DEPS <targets...>])
# Builds <name>_tests from <dir>/Tests/**/*.cpp and registers every test with CTest.
function(lv_tests name dir)
  cmake_parse_arguments(LV "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/Tests/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name}_tests ${_srcs})
  target_include_directories(${name}_tests PRIVATE ${dir}/Tests ${dir}/Src)
  target_link_libraries(${name}_tests PRIVATE ${name} ${LV_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    LV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LV_TEST_DIR="${dir}/Tests")
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 LABELS "${name}")
endfunction()
