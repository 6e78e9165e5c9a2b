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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# dw_test_only_headers(HEADER ...): headers of test-only code that sit outside a testing/ folder
# (in the calling folder). The install leaves them out, as it leaves out every testing/ and
# internal/ folder, so a consumer never sees a header that needs the test doubles.
function(dw_test_only_headers)
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    set_property(GLOBAL APPEND PROPERTY DWKIT_TEST_ONLY_HEADERS "${relative}")
  endforeach()
endfunction()
