# Records the product version in the per-user version store, as an installer
# does: $XDG_CONFIG_HOME/splicora/registry (or ~/.config/splicora/registry),
# one "<key>=<value>" a line. Other lines are kept; the file is replaced in
# one step. Skipped for staged installs (DESTDIR), which are for packaging.
#
# Input: SPLICORA_RECORD_VERSION.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
  set(_config "$ENV{XDG_CONFIG_HOME}")
elseif(NOT "$ENV{HOME}" STREQUAL "")
  set(_config "$ENV{HOME}/.config")
else()
  message(STATUS "No home folder: the version is not recorded")
  return()
endif()
set(_store "${_config}/splicora/registry")
set(_key "Software\\Splicora\\Version")

set(_kept "")
if(EXISTS "${_store}")
  file(READ "${_store}" _old)
  string(REPLACE "\r" "" _old "${_old}")
  # Split at newlines without letting ";" in values split them too.
  string(REPLACE ";" "\\;" _old "${_old}")
  string(REPLACE "\n" ";" _lines "${_old}")
  foreach(_line IN LISTS _lines)
    string(FIND "${_line}" "${_key}=" _at)
    if(NOT _at EQUAL 0 AND NOT _line STREQUAL "")
      string(APPEND _kept "${_line}\n")
    endif()
  endforeach()
else()
  set(_kept "# Splicora's version store: one \"<key>=<value>\" a line.\n")
endif()
file(MAKE_DIRECTORY "${_config}/splicora")
file(WRITE "${_store}.part" "${_kept}${_key}=${SPLICORA_RECORD_VERSION}\n")
file(RENAME "${_store}.part" "${_store}")
message(STATUS "Recorded version ${SPLICORA_RECORD_VERSION} in ${_store}")
