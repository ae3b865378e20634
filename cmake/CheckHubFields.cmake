cmake_policy(VERSION 3.20)
# Fails when code outside the hub and its tests reaches into the hub's state: a file under
# cli/, gui/, station/, src/app/ or tools/ that names a field of CBrisk_UpdateDlg after `.` or
# `->`, or uses the tests' rig (tests/support/dialog_access.h, DialogAccess). The fields are read
# from the hub's header (its data members: every line `  <type> m_<name>` at the class's
# indent), so a field added later is covered as well. The front ends and the composition root
# go through the hub's operations and questions (Session(), UseFolders, FirmwareFile(), ...).
#   cmake -DSOURCE_DIR=<tree> -P cmake/CheckHubFields.cmake
# SCAN_ROOT checks another tree (the test of this check); SOURCE_DIR by default.
if(NOT SCAN_ROOT)
  set(SCAN_ROOT ${SOURCE_DIR})
endif()
set(hub ${SOURCE_DIR}/src/ui/brisk_update_dlg.h)
set(declaration "^  [A-Za-z_][A-Za-z_:<>, 0-9*&]*[ *&](m_[A-Za-z0-9_]+)")
file(STRINGS ${hub} declarations REGEX "${declaration}")
set(fields "")
foreach(d IN LISTS declarations)
  if(d MATCHES "${declaration}")
    list(APPEND fields ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES fields)
list(LENGTH fields count)
if(VERBOSE)
  message(STATUS "fields: ${fields}")
endif()
# The hub's own fields, at least the twenty-one of its state: fewer means the header was not
# read as this check expects.
if(count LESS 21)
  message(FATAL_ERROR "${hub}: ${count} fields found (${fields}); the check reads no more")
endif()
string(REPLACE ";" "|" alternatives "${fields}")
set(field_use "(\\.|->)(${alternatives})([^A-Za-z0-9_]|$)")
set(rig_use "DialogAccess|support/dialog_access\\.h")

set(outside cli gui station src/app tools)
string(ASCII 31 semicolon_mark)
set(bad "")
foreach(dir ${outside})
  file(GLOB_RECURSE files ${SCAN_ROOT}/${dir}/*.h ${SCAN_ROOT}/${dir}/*.cpp)
  list(SORT files)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${SCAN_ROOT} ${f})
    file(STRINGS ${f} lines REGEX "${field_use}|${rig_use}")
    foreach(l IN LISTS lines)
      string(STRIP "${l}" l)
      # A mark stands in for the line's semicolons until the list is printed.
      string(REPLACE ";" "${semicolon_mark}" l "${l}")
      list(APPEND bad "${rel}: ${l}")
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(LENGTH bad n)
  string(REPLACE ";" "\n" msg "${bad}")
  string(REPLACE "${semicolon_mark}" ";" msg "${msg}")
  message(FATAL_ERROR "The hub's state reached from outside it (${n}):\n${msg}")
endif()
string(REPLACE ";" ", " folders "${outside}")
message(STATUS "no file under ${folders} names a field of the hub (${count} fields)")
