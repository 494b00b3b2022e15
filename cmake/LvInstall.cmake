# The install tree of LumiVane, laid out as a Linux desktop program
# (GNUInstallDirs; `cmake --install <tree> --prefix <prefix>`):
#   bin/LumiVane
#   libexec/lumivane/LumiVaneHelper, libexec/lumivane/uninstall.sh
#   share/lumivane/                      the resources of the build tree
#   share/applications/<id>.desktop      the desktop entry
#   share/metainfo/<id>.metainfo.xml     the software centres' description
#   share/mime/packages/<id>.xml         the MIME type of K7R raw files
#   share/icons/hicolor/<N>x<N>/apps/<id>.png
# <id> is the application id LV_APPLICATION_ID. The build tree holds the
# same files at the same places (the program itself in Application/, with
# bin/LumiVane a link to it), and the programs install their own rules
# (Application/, Helper/). Included before the programs' folders, which
# use the id and the icon folder.
include(GNUInstallDirs)

# The program finds its helper in ../libexec/lumivane and its resources in
# ../share/lumivane of its own folder, and the helper finds the program in
# ../../../bin of its own: an install tree keeps that layout.
foreach(_pair "BINDIR;bin" "LIBEXECDIR;libexec" "DATADIR;share")
  list(GET _pair 0 _var)
  list(GET _pair 1 _expected)
  if(NOT CMAKE_INSTALL_${_var} STREQUAL _expected)
    message(FATAL_ERROR "CMAKE_INSTALL_${_var} is '${CMAKE_INSTALL_${_var}}': LumiVane finds its helper and "
                        "resources beside itself and installs its programs into bin and libexec and its files "
                        "into share of the prefix only")
  endif()
endforeach()

# One reverse-domain id names the desktop entry, the icon and the metainfo.
set(LV_APPLICATION_ID "org.lumivane.LumiVane")
# lv_artwork draws the icon into this folder (Application/Artwork).
set(LV_ICON_THEME_DIR ${CMAKE_BINARY_DIR}/share/icons/hicolor)

# The K7R file signature, for the MIME type's magic, as the raw-file reader
# and writer define it.
file(STRINGS ${CMAKE_SOURCE_DIR}/Libraries/lib_FileIO/Src/BrkbFormat.h _signature_line
     REGEX "kBrkbFileSignature = BrkbFourCC\\(\"....\"\\)")
if(NOT _signature_line MATCHES "BrkbFourCC\\(\"(....)\"\\)")
  message(FATAL_ERROR "The K7R file signature is not found in lib_FileIO/Src/BrkbFormat.h")
endif()
set(LV_K7R_SIGNATURE "${CMAKE_MATCH_1}")

configure_file(${CMAKE_SOURCE_DIR}/Desktop/LumiVane.desktop.in
               ${CMAKE_BINARY_DIR}/share/applications/${LV_APPLICATION_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/Desktop/LumiVane.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/share/metainfo/${LV_APPLICATION_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/Desktop/LumiVane.mime.xml.in
               ${CMAKE_BINARY_DIR}/share/mime/packages/${LV_APPLICATION_ID}.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/Desktop/uninstall.sh.in ${CMAKE_BINARY_DIR}/Desktop/uninstall.sh @ONLY)

install(DIRECTORY ${CMAKE_BINARY_DIR}/share/lumivane/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumivane)
install(FILES ${CMAKE_BINARY_DIR}/share/applications/${LV_APPLICATION_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/share/metainfo/${LV_APPLICATION_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_BINARY_DIR}/share/mime/packages/${LV_APPLICATION_ID}.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(DIRECTORY ${LV_ICON_THEME_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(PROGRAMS ${CMAKE_BINARY_DIR}/Desktop/uninstall.sh DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lumivane)

# The desktop reads MIME types, the programs that open them and icons from
# caches of each data folder: those of the prefix are made again when their
# tools are present (the icon cache only where one exists). Not into a
# staging folder (DESTDIR), whose packager does it on the target system.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(_share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    find_program(_lv_update_mime update-mime-database)
    if(_lv_update_mime)
      execute_process(COMMAND \${_lv_update_mime} \"\${_share}/mime\")
    endif()
    find_program(_lv_update_desktop update-desktop-database)
    if(_lv_update_desktop)
      execute_process(COMMAND \${_lv_update_desktop} -q \"\${_share}/applications\")
    endif()
    find_program(_lv_update_icons gtk-update-icon-cache)
    if(_lv_update_icons AND EXISTS \"\${_share}/icons/hicolor/icon-theme.cache\")
      execute_process(COMMAND \${_lv_update_icons} -q -t \"\${_share}/icons/hicolor\")
    endif()
  endif()")
