# How `cmake --install` lays Dorv out. Two layouts:
#
#   system  the program's files go where a distribution package puts them;
#           the package manager keeps them up to date, and the program never
#           replaces itself.
#   folder  one self-contained application folder, DIR/Dorv after
#           `cmake --install build --prefix DIR/Dorv`: bin/dorv, bin/dorv-cmd
#           and the marker file dorv-app-folder. The running program finds the
#           marker beside its bin/ folder and then updates the folder as a
#           whole.
set(DORV_LAYOUT "system" CACHE STRING "Install layout: system or folder")
set_property(CACHE DORV_LAYOUT PROPERTY STRINGS system folder)

include(GNUInstallDirs)

set(dorv_installed_programs dorv-cmd)
if(DORV_BUILD_APP)
  list(PREPEND dorv_installed_programs dorv)
endif()

if(DORV_LAYOUT STREQUAL "folder")
  install(TARGETS ${dorv_installed_programs} RUNTIME DESTINATION bin)
  # The marker holds the application identifier and a newline.
  # Kept out of the build tree's top, where it would make build/bin/dorv an
  # application folder's program.
  set(folder_marker ${CMAKE_BINARY_DIR}/install-folder/dorv-app-folder)
  file(WRITE ${folder_marker}.new "${DORV_IDENTIFIER_PREFIX}.desktop\n")
  file(COPY_FILE ${folder_marker}.new ${folder_marker} ONLY_IF_DIFFERENT)
  install(FILES ${folder_marker} DESTINATION .)
elseif(DORV_LAYOUT STREQUAL "system")
  install(TARGETS ${dorv_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  include(${CMAKE_CURRENT_LIST_DIR}/SystemLayout.cmake)
else()
  message(FATAL_ERROR "DORV_LAYOUT must be system or folder, not ${DORV_LAYOUT}")
endif()
