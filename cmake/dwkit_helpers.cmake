# dw_add_library(NAME SOURCES ... DEPS ...): one static library for one area of dwkit.
function(dw_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE dw_warnings ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set_property(GLOBAL APPEND PROPERTY DWKIT_AREA_TARGETS ${name})
endfunction()

# dw_add_test(NAME SOURCES ... DEPS ...): one GoogleTest program, its cases registered with ctest.
function(dw_add_test name)
  if(NOT DWKIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main dw_warnings)
  target_compile_definitions(${name} PRIVATE DWKIT_TEST_DATA_DIR="${DWKIT_TEST_DATA_DIR}")
  # Each case is labelled with its area (dw_<area>_...), so that a run can pick areas, as the
  # ThreadSanitizer pass does; the area's target dw_tests_<area> builds all its programs.
  string(REGEX MATCH "^dw_([a-z]+)_" _dw_area "${name}")
  set(_dw_area "${CMAKE_MATCH_1}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS "${_dw_area}")
  if(_dw_area)
    if(NOT TARGET dw_tests_${_dw_area})
      add_custom_target(dw_tests_${_dw_area})
    endif()
    add_dependencies(dw_tests_${_dw_area} ${name})
  endif()
endfunction()
