# Run by `cmake --install` before a folder-layout install (Install.cmake):
# the prefix becomes Dorv's application folder, which an update later
# replaces whole, so it must be empty or hold an earlier Dorv folder and
# nothing else. The same rule as the updater's: every entry is the marker,
# a path the marker lists, or a folder above one.
#
# In: dorv_folder (the prefix, DESTDIR included), dorv_identifier.

cmake_policy(VERSION 3.25)

function(dorv_refuse_folder folder entry)
  message(FATAL_ERROR "${folder} holds ${entry}, which is not part of Dorv. A folder install "
    "puts Dorv in a folder of its own, and an update replaces that folder with everything in "
    "it: choose an empty folder, such as ~/Applications/Dorv.")
endfunction()

if(NOT EXISTS "${dorv_folder}")
  return()
endif()
if(IS_SYMLINK "${dorv_folder}" OR NOT IS_DIRECTORY "${dorv_folder}")
  dorv_refuse_folder("${dorv_folder}" "no folder")
endif()
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${dorv_folder}" "${dorv_folder}/*"
  "${dorv_folder}/.*")
list(REMOVE_ITEM entries "." "..")
if(NOT entries)
  return()
endif()

set(marker "${dorv_folder}/dorv-app-folder")
set(listed "")
set(identifier "")
if(EXISTS "${marker}" AND NOT IS_SYMLINK "${marker}" AND NOT IS_DIRECTORY "${marker}")
  file(STRINGS "${marker}" lines)
  list(POP_FRONT lines identifier)
  set(has_version FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(file|folder) (.+)$")
      list(APPEND listed "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^version ")
      set(has_version TRUE)
    endif()
  endforeach()
  # An earlier release's marker holds the identifier alone.
  if(NOT has_version AND NOT listed)
    set(listed bin/dorv bin/dorv-cmd)
  endif()
endif()
if(NOT identifier STREQUAL dorv_identifier)
  list(GET entries 0 first)
  dorv_refuse_folder("${dorv_folder}" "${first}")
endif()
set(allowed dorv-app-folder)
foreach(path IN LISTS listed)
  list(APPEND allowed "${path}")
  while(path MATCHES "^(.+)/[^/]+$")
    set(path "${CMAKE_MATCH_1}")
    list(APPEND allowed "${path}")
  endwhile()
endforeach()

file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${dorv_folder}" "${dorv_folder}/*")
file(GLOB_RECURSE hidden LIST_DIRECTORIES true RELATIVE "${dorv_folder}" "${dorv_folder}/.*"
  "${dorv_folder}/*/.*")
foreach(entry IN LISTS entries hidden)
  if(entry MATCHES "(^|/)\\.\\.?$")
    continue()
  endif()
  if(NOT entry IN_LIST allowed)
    dorv_refuse_folder("${dorv_folder}" "${entry}")
  endif()
endforeach()
