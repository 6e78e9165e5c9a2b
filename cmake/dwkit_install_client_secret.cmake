# Run at install time, after KilnConfig.xml is installed: writes the identity-service client
# secret into the installed copy when the environment variable DWKIT_ZID_SECRET gives one. The
# secret is a deployment setting; it never lies in the sources or the CMake cache, and this
# script never prints it.
#
# Needs DW_KILN_CONFIG: the installed file's path below the install prefix (or absolute).
set(_dw_secret "$ENV{DWKIT_ZID_SECRET}")
if(_dw_secret STREQUAL "")
  message(WARNING "DWKIT_ZID_SECRET is not set: the installed ${DW_KILN_CONFIG} keeps an empty "
    "identity-service client secret. Install again with it set, or give it to the app in its "
    "environment when it starts.")
  return()
endif()
set(_dw_hex "[0-9A-Fa-f]")
string(REPEAT "${_dw_hex}" 4 _dw_hex4)
string(REPEAT "${_dw_hex}" 8 _dw_hex8)
string(REPEAT "${_dw_hex}" 12 _dw_hex12)
if(NOT _dw_secret MATCHES "^${_dw_hex8}-${_dw_hex4}-${_dw_hex4}-${_dw_hex4}-${_dw_hex12}$")
  message(FATAL_ERROR "DWKIT_ZID_SECRET is not of the GUID form; the client secret was not written.")
endif()
if(IS_ABSOLUTE "${DW_KILN_CONFIG}")
  set(_dw_file "$ENV{DESTDIR}${DW_KILN_CONFIG}")
else()
  set(_dw_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${DW_KILN_CONFIG}")
endif()
file(READ "${_dw_file}" _dw_text)
set(_dw_empty "name=\"ZID_secret\" value=\"\"")
string(FIND "${_dw_text}" "${_dw_empty}" _dw_at)
if(_dw_at EQUAL -1)
  message(FATAL_ERROR "${_dw_file} has no empty ZID_secret entry; the client secret was not written.")
endif()
string(REPLACE "${_dw_empty}" "name=\"ZID_secret\" value=\"${_dw_secret}\"" _dw_text "${_dw_text}")
# Whole or not at all: write beside the file, then rename over it.
file(WRITE "${_dw_file}.part" "${_dw_text}")
file(RENAME "${_dw_file}.part" "${_dw_file}")
message(STATUS "Wrote the identity-service client secret into ${_dw_file}")
