# What the desktop needs beside the binary: the desktop entry, the icon in the
# hicolor theme (PNGs drawn from the one SVG source by the build) and the
# AppStream metainfo, and the rules that install them with the binary.
include(GNUInstallDirs)
# Folders made by the install are 0755 whatever the umask of the one installing.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(CORVANE_DATA ${CMAKE_BINARY_DIR}/data)
set(CORVANE_ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/${CORVANE_APP_ID}.svg)
set(CORVANE_ICON_SIZES 16 32 48 64 128 256 512)
set(icon_pngs)
foreach(size ${CORVANE_ICON_SIZES})
  set(png ${CORVANE_DATA}/icons/hicolor/${size}x${size}/apps/${CORVANE_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_DATA}/icons/hicolor/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${CORVANE_ICON_SVG}
    DEPENDS ${CORVANE_ICON_SVG} VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_target(corvane_icons ALL DEPENDS ${icon_pngs})

configure_file(${CMAKE_SOURCE_DIR}/data/${CORVANE_APP_ID}.desktop
  ${CORVANE_DATA}/${CORVANE_APP_ID}.desktop COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/${CORVANE_APP_ID}.metainfo.xml.in
  ${CORVANE_DATA}/${CORVANE_APP_ID}.metainfo.xml @ONLY)

install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CORVANE_DATA}/${CORVANE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CORVANE_DATA}/${CORVANE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${CORVANE_ICON_SIZES})
  install(FILES ${CORVANE_DATA}/icons/hicolor/${size}x${size}/apps/${CORVANE_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page and the package's own documents, compressed the way Debian
# wants them (gzip -9, no name or time stamp, so every build gives the same bytes).
find_program(GZIP gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/data/corvane.1.in ${CORVANE_DATA}/corvane.1 @ONLY)
set(docs)
foreach(pair "corvane.1|${CORVANE_DATA}/corvane.1" "changelog|${CMAKE_SOURCE_DIR}/data/debian/changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  add_custom_command(OUTPUT ${CORVANE_DATA}/${name}.gz
    COMMAND ${GZIP} -9nc ${source} > ${CORVANE_DATA}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND docs ${CORVANE_DATA}/${name}.gz)
endforeach()
add_custom_target(corvane_docs ALL DEPENDS ${docs})
install(FILES ${CORVANE_DATA}/corvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CORVANE_DATA}/changelog.gz ${CMAKE_SOURCE_DIR}/data/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
