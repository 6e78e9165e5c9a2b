# Test of dwkit_install_client_secret.cmake, run by ctest with cmake -P: installs a copy of
# KilnConfig.xml under a scratch prefix, without and then with DWKIT_ZID_SECRET, and checks that
# the first leaves the secret empty (the script warns; ctest matches the warning) and the second
# writes it.
#
# Needs DW_SOURCE_DIR and DW_SCRATCH_DIR.
set(CMAKE_INSTALL_PREFIX "${DW_SCRATCH_DIR}")
set(DW_KILN_CONFIG "share/dwkit/KilnConfig.xml")
set(_dw_file "${DW_SCRATCH_DIR}/${DW_KILN_CONFIG}")
file(REMOVE_RECURSE "${DW_SCRATCH_DIR}")
file(MAKE_DIRECTORY "${DW_SCRATCH_DIR}/share/dwkit")
file(COPY "${DW_SOURCE_DIR}/KilnConfig.xml" DESTINATION "${DW_SCRATCH_DIR}/share/dwkit")

unset(ENV{DWKIT_ZID_SECRET})
include("${DW_SOURCE_DIR}/cmake/dwkit_install_client_secret.cmake")
file(READ "${_dw_file}" _dw_text)
if(NOT _dw_text MATCHES "name=\"ZID_secret\" value=\"\"")
  message(FATAL_ERROR "without DWKIT_ZID_SECRET the secret must stay empty")
endif()

set(ENV{DWKIT_ZID_SECRET} "01234567-89ab-cdef-0123-456789abcdef")
include("${DW_SOURCE_DIR}/cmake/dwkit_install_client_secret.cmake")
file(READ "${_dw_file}" _dw_text)
if(NOT _dw_text MATCHES "name=\"ZID_secret\" value=\"01234567-89ab-cdef-0123-456789abcdef\"")
  message(FATAL_ERROR "with DWKIT_ZID_SECRET the secret must be written")
endif()
file(REMOVE_RECURSE "${DW_SCRATCH_DIR}")
