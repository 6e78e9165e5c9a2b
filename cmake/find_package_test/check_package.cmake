# The find_package test, run as a script (cmake -P) by ctest:
#   1. installs the build in DWKIT_BUILD_DIR into a scratch prefix under DWKIT_WORK_DIR;
#   2. checks that no header of internal/ or testing/ folders, or of test-only code, was installed;
#   3. checks the version that dwkitConfigVersion.cmake reports against DWKIT_VERSION;
#   4. configures, builds and runs the consumer project in DWKIT_CONSUMER_SOURCE_DIR against the
#      prefix alone.
# DWKIT_GENERATOR, DWKIT_CXX_COMPILER and DWKIT_CONSUMER_FLAGS make the consumer build as dwkit
# was built. Offline: nothing is fetched.
cmake_minimum_required(VERSION 3.25)

foreach(_var DWKIT_BUILD_DIR DWKIT_WORK_DIR DWKIT_CONSUMER_SOURCE_DIR DWKIT_VERSION)
  if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
    message(FATAL_ERROR "check_package.cmake needs ${_var}.")
  endif()
endforeach()

set(_prefix "${DWKIT_WORK_DIR}/prefix")
set(_consumer_build "${DWKIT_WORK_DIR}/consumer")
file(REMOVE_RECURSE "${DWKIT_WORK_DIR}")
file(MAKE_DIRECTORY "${DWKIT_WORK_DIR}")

# Runs a command; stops the test with its output when it fails.
function(dw_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

# --- 1. install -------------------------------------------------------------------------------
# The deployment secret has no place in a scratch install.
set(ENV{DWKIT_ZID_SECRET} "")
set(ENV{DESTDIR} "")
dw_run("Installing ${DWKIT_BUILD_DIR}" "${CMAKE_COMMAND}" --install "${DWKIT_BUILD_DIR}"
       --prefix "${_prefix}")

# --- 2. only the public interface is installed -----------------------------------------------
file(GLOB_RECURSE _headers RELATIVE "${_prefix}/include" "${_prefix}/include/*")
if(NOT _headers)
  message(FATAL_ERROR "The install put no headers under ${_prefix}/include.")
endif()
foreach(_header IN LISTS _headers)
  if(_header MATCHES "(^|/)(internal|testing)/" OR _header MATCHES "(^|/|_)(test|testing|fixture|fake|mock)(_|\\.)")
    message(FATAL_ERROR "A header that is not part of the public interface was installed: ${_header}")
  endif()
endforeach()

# --- 3. the version the package reports --------------------------------------------------------
file(GLOB_RECURSE _version_file "${_prefix}/*/dwkitConfigVersion.cmake")
if(NOT _version_file)
  message(FATAL_ERROR "No dwkitConfigVersion.cmake was installed.")
endif()
string(REGEX MATCH "^[0-9]+" _major "${DWKIT_VERSION}")
math(EXPR _next_major "${_major} + 1")
# Asks the version file as find_package would, for `wanted`; sets `out` to "exact",
# "compatible" or "unsuitable".
function(dw_ask_version wanted out)
  set(PACKAGE_FIND_VERSION "${wanted}")
  string(REPLACE "." ";" _parts "${wanted}")
  list(GET _parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(LENGTH _parts _count)
  set(PACKAGE_FIND_VERSION_MINOR 0)
  if(_count GREATER 1)
    list(GET _parts 1 PACKAGE_FIND_VERSION_MINOR)
  endif()
  set(PACKAGE_FIND_VERSION_COUNT ${_count})
  set(PACKAGE_VERSION_EXACT FALSE)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
  set(PACKAGE_VERSION_UNSUITABLE FALSE)
  include("${_version_file}")
  if(NOT PACKAGE_VERSION STREQUAL DWKIT_VERSION)
    message(FATAL_ERROR "dwkitConfigVersion.cmake reports ${PACKAGE_VERSION}, the project is ${DWKIT_VERSION}.")
  endif()
  if(PACKAGE_VERSION_UNSUITABLE)
    set(${out} unsuitable PARENT_SCOPE)
  elseif(PACKAGE_VERSION_EXACT)
    set(${out} exact PARENT_SCOPE)
  elseif(PACKAGE_VERSION_COMPATIBLE)
    set(${out} compatible PARENT_SCOPE)
  else()
    set(${out} unsuitable PARENT_SCOPE)
  endif()
endfunction()
dw_ask_version("${DWKIT_VERSION}" _same)
dw_ask_version("${_major}" _same_major)
dw_ask_version("${_next_major}" _later_major)
if(NOT _same STREQUAL "exact" OR NOT _same_major MATCHES "exact|compatible"
   OR NOT _later_major STREQUAL "unsuitable")
  message(FATAL_ERROR "dwkitConfigVersion.cmake answers ${DWKIT_VERSION}: ${_same}, "
                      "${_major}: ${_same_major}, ${_next_major}: ${_later_major}.")
endif()

# --- 4. the consumer --------------------------------------------------------------------------
set(_configure "${CMAKE_COMMAND}" -S "${DWKIT_CONSUMER_SOURCE_DIR}" -B "${_consumer_build}"
    "-DCMAKE_PREFIX_PATH=${_prefix}"
    "-DDWKIT_EXPECTED_VERSION=${DWKIT_VERSION}"
    "-DDWKIT_EXPECTED_PREFIX=${_prefix}"
    # Only the scratch prefix may serve: no package registry, no system-wide dwkit.
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(DWKIT_GENERATOR)
  list(APPEND _configure -G "${DWKIT_GENERATOR}")
endif()
if(DWKIT_CXX_COMPILER)
  list(APPEND _configure "-DCMAKE_CXX_COMPILER=${DWKIT_CXX_COMPILER}")
endif()
if(DWKIT_CONSUMER_FLAGS)
  list(APPEND _configure "-DCMAKE_CXX_FLAGS=${DWKIT_CONSUMER_FLAGS}"
       "-DCMAKE_EXE_LINKER_FLAGS=${DWKIT_CONSUMER_FLAGS}")
endif()
dw_run("Configuring the consumer" ${_configure})
dw_run("Building the consumer" "${CMAKE_COMMAND}" --build "${_consumer_build}" --parallel 4)
dw_run("Running the consumer" "${_consumer_build}/dwkit_consumer")
list(LENGTH _headers _header_count)
message(STATUS "The consumer compiled ${_header_count} installed headers against the install, linked and ran.")
# What a failure leaves stays for a look; a pass needs none of it.
file(REMOVE_RECURSE "${DWKIT_WORK_DIR}")
