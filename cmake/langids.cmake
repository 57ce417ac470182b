# Writes the named constants of the string package (common/langids.h) from its text
# files, so that each number has its name beside its text and nowhere else.
#   cmake -DOUT=<header> -DTEXT_LISTS="<prefix>=<file>;..." -P langids.cmake
# A line of a list file is "number TAB name TAB text..."; '#' starts a comment line.
set(body "// Generated at build time from resources/lang/*.txt: edit those files, not this one.\n")
string(APPEND body "#pragma once\n")
foreach(entry IN LISTS TEXT_LISTS)
  string(REGEX MATCH "^([A-Za-z]+)=(.*)$" _ "${entry}")
  set(prefix "${CMAKE_MATCH_1}")
  set(file "${CMAKE_MATCH_2}")
  file(READ "${file}" text)
  # Only numbers and names are matched, so the texts' own ';' never reach a CMake list.
  string(REGEX MATCHALL "\n[0-9]+[^\n]?" numbered "\n${text}")
  string(REGEX MATCHALL "\n[0-9]+\t[A-Za-z][A-Za-z0-9]*\t" named "\n${text}")
  list(LENGTH numbered nNumbered)
  list(LENGTH named nNamed)
  if(NOT nNumbered EQUAL nNamed)
    message(FATAL_ERROR "${file}: every numbered line needs a name column (number TAB name TAB text)")
  endif()
  string(APPEND body "\n// ${file}\n")
  foreach(line IN LISTS named)
    string(REGEX MATCH "\n([0-9]+)\t([A-Za-z0-9]+)\t" _ "${line}")
    string(APPEND body "inline constexpr int k${prefix}${CMAKE_MATCH_2} = ${CMAKE_MATCH_1};\n")
  endforeach()
endforeach()
# Rewritten only when it changes, so a text edit does not rebuild every window.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${body}")
