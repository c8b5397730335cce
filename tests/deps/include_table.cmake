# Which folder may include which: the table, and the check that the sources keep to it.
#   cmake -DROOT=<source dir> -P include_table.cmake
cmake_minimum_required(VERSION 3.25)

# A row names a folder (of firmware/, or the board model in sim/) and what its sources may
# include from other folders: a folder's headers, or one header. Rows go from the bottom up and
# name only what a row above them holds, so no two folders can come to include each other.
set(table
  "hw:"
  "hw/target: hw"
  "sim: hw/memory_map.h"  # the board model shares the firmware's facts, nothing else
  "hw/host: hw sim"       # the host back end of the seam is the only firmware that sees the board
  "calc:"
  "io: hw"
  "store: hw"
  "db: store"
  "term: hw io store calc"
  "card: hw io term"
  "app: hw calc card db term"
  "target:")

# The row a path (a source's, relative to firmware/ or the root, or an included header's) falls
# in: the longest row folder its folder starts with; empty for none.
function(row_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  set(best "")
  foreach(row IN LISTS rows)
    string(LENGTH "${row}" n)
    string(LENGTH "${best}" best_n)
    if((dir STREQUAL row OR dir MATCHES "^${row}/") AND n GREATER best_n)
      set(best ${row})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The table: its rows, and what each may include.
set(rows)
set(problems)
foreach(line IN LISTS table)
  string(REGEX MATCH "^([a-z/]+):(.*)$" _ "${line}")
  set(row ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" uses)
  separate_arguments(uses)
  foreach(use IN LISTS uses)
    if(NOT use IN_LIST rows)
      row_of("${use}" use_row)
      if(use_row STREQUAL "" OR NOT use MATCHES "\\.h$")
        list(APPEND problems "the table: ${row} may include ${use}, which no row above it holds")
      endif()
    endif()
  endforeach()
  list(APPEND rows ${row})
  set(may_${row} ${uses})
  message(STATUS "${line}")
endforeach()

# Every #include "folder/..." line of a source: what it names, and whether the table allows it.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/firmware/*.h ${ROOT}/firmware/*.cpp ${ROOT}/sim/*.h ${ROOT}/sim/*.cpp
  ${ROOT}/host/*.h ${ROOT}/host/*.cpp ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
foreach(source IN LISTS sources)
  string(REGEX REPLACE "^firmware/" "" in_tree "${source}")
  set(from "")
  if(source MATCHES "^(firmware|sim)/")
    row_of("${in_tree}" from)
    if(from STREQUAL "")
      list(APPEND problems "${source}: its folder has no row in the table")
    endif()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(header ${CMAKE_MATCH_1})
    row_of("${header}" to)
    # A folder's *_internal.h headers are its own: no other folder's sources include them, in
    # the firmware, the board model, the host programs or the benchmarks (tests may: they test
    # them).
    if(header MATCHES "_internal\\.h$")
      get_filename_component(header_dir "${header}" DIRECTORY)
      get_filename_component(source_dir "${in_tree}" DIRECTORY)
      if(NOT source_dir STREQUAL header_dir)
        list(APPEND problems "${source} includes ${header}, which is ${header_dir}'s own")
      endif()
    endif()
    if(from STREQUAL "" OR to STREQUAL from OR to IN_LIST may_${from} OR header IN_LIST may_${from})
      continue()
    endif()
    string(REPLACE ";" " " allowed "${may_${from}}")
    if(allowed STREQUAL "")
      set(allowed "nothing outside itself")
    endif()
    if(to STREQUAL "")
      set(to "no row of the table")
    endif()
    list(APPEND problems
      "${source} includes ${header} (${to}), but ${from} may include: ${allowed}")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " shown)
  message(FATAL_ERROR "includes outside the table:\n  ${shown}")
endif()
