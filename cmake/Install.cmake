# How `cmake --install` lays Dorv out. Two layouts:
#
#   system  the program's files go where a distribution package puts them;
#           the package manager keeps them up to date, and the program never
#           replaces itself.
#   folder  one self-contained application folder, DIR/Dorv after
#           `cmake --install build --prefix DIR/Dorv`: bin/dorv, bin/dorv-cmd
#           and the marker file dorv-app-folder. The running program finds the
#           marker beside its bin/ folder and then updates the folder as a
#           whole. The marker is the folder's manifest (update/folder_manifest.hpp):
#           identifier, version, platform key and every path the release
#           installs. A prefix that holds anything else is refused.
set(DORV_LAYOUT "system" CACHE STRING "Install layout: system or folder")
set_property(CACHE DORV_LAYOUT PROPERTY STRINGS system folder)

include(GNUInstallDirs)

set(dorv_installed_programs dorv-cmd)
if(DORV_BUILD_APP)
  list(PREPEND dorv_installed_programs dorv)
endif()

# The polkit action of the administrator's half of an update, naming the
# dorv-cmd it lets run as root. Written when installing: the program's path
# is the install prefix's, known only then (a .deb's is /usr).
function(dorv_write_update_policy out)
  install(CODE "
    set(DORV_IDENTIFIER [[${DORV_IDENTIFIER_PREFIX}.desktop]])
    set(DORV_WEBSITE [[${DORV_WEBSITE}]])
    set(DORV_POLICY_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${ARGV1}dorv-cmd\")
    configure_file([[${CMAKE_SOURCE_DIR}/packaging/update.policy.in]] [[${out}]] @ONLY)
  ")
endfunction()
set(dorv_update_policy_name ${DORV_IDENTIFIER_PREFIX}.desktop.update.policy)

if(DORV_LAYOUT STREQUAL "folder")
  # First of all: the prefix is to hold Dorv alone.
  install(CODE "
    set(dorv_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(dorv_identifier [[${DORV_IDENTIFIER_PREFIX}.desktop]])
    include([[${CMAKE_CURRENT_LIST_DIR}/FolderInstallCheck.cmake]])
  ")
  install(TARGETS ${dorv_installed_programs} RUNTIME DESTINATION bin)
  # The platform key of the processor the programs are built for.
  set(dorv_arch ${CMAKE_SYSTEM_PROCESSOR})
  if(dorv_arch MATCHES "^(AMD64|amd64)$")
    set(dorv_arch x86_64)
  elseif(dorv_arch MATCHES "^(arm64|ARM64)$")
    set(dorv_arch aarch64)
  endif()
  set(folder_manifest "${DORV_IDENTIFIER_PREFIX}.desktop\nversion ${DORV_VERSION}\n")
  string(APPEND folder_manifest "platform linux-${dorv_arch}\nfolder bin\n")
  foreach(program IN LISTS dorv_installed_programs)
    string(APPEND folder_manifest "file bin/${program}\n")
  endforeach()
  # Kept out of the build tree's top, where it would make build/bin/dorv an
  # application folder's program.
  set(folder_marker ${CMAKE_BINARY_DIR}/install-folder/dorv-app-folder)
  file(WRITE ${folder_marker}.new "${folder_manifest}")
  file(COPY_FILE ${folder_marker}.new ${folder_marker} ONLY_IF_DIFFERENT)
  install(FILES ${folder_marker} DESTINATION .)
  # The polkit action stays outside the folder, which holds only programs:
  # an administrator copies it to /usr/share/polkit-1/actions (README).
  set(folder_policy ${CMAKE_BINARY_DIR}/install-folder/${dorv_update_policy_name})
  dorv_write_update_policy(${folder_policy} bin/)
  install(CODE "message(STATUS \"Update prompt's polkit action: ${folder_policy}\")")
elseif(DORV_LAYOUT STREQUAL "system")
  install(TARGETS ${dorv_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  include(${CMAKE_CURRENT_LIST_DIR}/SystemLayout.cmake)
else()
  message(FATAL_ERROR "DORV_LAYOUT must be system or folder, not ${DORV_LAYOUT}")
endif()
