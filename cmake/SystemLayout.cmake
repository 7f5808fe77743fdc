# The system layout's files beside the programs, where desktops look for them,
# and the .deb that carries them (`cpack -G DEB` in the build folder).
#
# The application identifier already ends in ".desktop", and desktops match a
# window to its entry by the entry's file name without that suffix, so the
# entry is named <identifier>.desktop (a doubled suffix on purpose) and the
# window's WM_CLASS and application id are the identifier itself.
set(DORV_RELEASE_DATE "2026-12-15" CACHE STRING "Release date of this version (YYYY-MM-DD)")
# The program's licence (LICENSE), as an SPDX expression.
set(DORV_LICENSE "MIT")
set(DORV_PACKAGE_MAINTAINER "Dorv developers <packages@dorv.dev>" CACHE STRING
  "Maintainer of the .deb: name <address>")

set(DORV_IDENTIFIER "${DORV_IDENTIFIER_PREFIX}.desktop")
set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

configure_file(${packaging_dir}/desktop-entry.in ${packaging_out}/${DORV_IDENTIFIER}.desktop @ONLY)
configure_file(${packaging_dir}/metainfo.xml.in ${packaging_out}/${DORV_IDENTIFIER}.metainfo.xml
  @ONLY)
configure_file(${packaging_dir}/copyright.in ${packaging_out}/copyright @ONLY)

# Debian's changelog, with the release date the way Debian writes it, and
# compressed the way Debian ships it (no name or time stamp in the gzip header).
execute_process(COMMAND date -u -R -d "${DORV_RELEASE_DATE} 12:00:00 UTC"
  OUTPUT_VARIABLE DORV_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE date_failed)
if(date_failed)
  message(FATAL_ERROR "DORV_RELEASE_DATE is not a date: ${DORV_RELEASE_DATE}")
endif()
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
configure_file(${packaging_dir}/dorv.1.in ${packaging_out}/dorv.1 @ONLY)
configure_file(${packaging_dir}/dorv-cmd.1.in ${packaging_out}/dorv-cmd.1 @ONLY)
execute_process(COMMAND gzip -9nf ${packaging_out}/changelog ${packaging_out}/dorv.1
  ${packaging_out}/dorv-cmd.1 COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${packaging_out}/${DORV_IDENTIFIER}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_out}/${DORV_IDENTIFIER}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 32 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/app/icons/dorv-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${DORV_IDENTIFIER}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/app/icons/dorv.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${DORV_IDENTIFIER}.svg)
install(FILES ${packaging_out}/dorv-cmd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(DORV_BUILD_APP)
  install(FILES ${packaging_out}/dorv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorv)
# The polkit action of an update's administrator half. This layout never
# updates itself; the action is where polkit looks for it all the same, for
# the one program path it names.
dorv_write_update_policy(${packaging_out}/${dorv_update_policy_name} ${CMAKE_INSTALL_BINDIR}/)
install(FILES ${packaging_out}/${dorv_update_policy_name}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# The .deb: its library dependencies are read from the programs by
# dpkg-shlibdeps; what the programs start or talk to is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorv)
set(CPACK_PACKAGE_VERSION ${DORV_VERSION})
set(CPACK_PACKAGE_VENDOR ${DORV_PRODUCT_NAME})
set(CPACK_PACKAGE_CONTACT ${DORV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DORV_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xdg-open shows the sign-in page in the browser; the keychain is a Secret
# Service; stock GNOME shows tray items only with the AppIndicator extension.
# libsecret and libarchive are loaded when first used, so dpkg-shlibdeps
# cannot see them in the programs: they are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, libsecret-1-0, libarchive13")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
string(REGEX REPLACE "\\.$" "" synopsis "${DORV_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${synopsis}
Dorv shows, on one page, how a software package is being adopted:
downloads, installs and pulls, source by source, from a JSON chart that
your own server or a hosted workspace publishes. It lives in a window and
in a tray status item whose menu repeats the readings.")
include(CPack)
