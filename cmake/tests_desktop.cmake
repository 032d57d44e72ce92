# The desktop files as built (desktop entry, AppStream metainfo) checked by the
# validators the desktops and software centres use, and the install and the
# Debian package of the whole build.
if(CORVANE_WITH_HOST)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  find_program(APPSTREAMCLI appstreamcli REQUIRED)
  add_test(NAME desktop_entry_valid
    COMMAND ${DESKTOP_FILE_VALIDATE} --no-hints ${CORVANE_DATA}/${CORVANE_APP_ID}.desktop)
  # Its errors make it fail; a warning should too.
  set_tests_properties(desktop_entry_valid PROPERTIES LABELS desktop FAIL_REGULAR_EXPRESSION "warning")
  # --strict: warnings and notes fail it as errors do.
  add_test(NAME metainfo_valid
    COMMAND ${APPSTREAMCLI} validate --no-net --strict ${CORVANE_DATA}/${CORVANE_APP_ID}.metainfo.xml)
  set_tests_properties(metainfo_valid PROPERTIES LABELS desktop)
  find_program(APPSTREAM_UTIL appstream-util)
  if(APPSTREAM_UTIL)
    add_test(NAME metainfo_valid_relaxed
      COMMAND ${APPSTREAM_UTIL} validate-relax --nonet ${CORVANE_DATA}/${CORVANE_APP_ID}.metainfo.xml)
    set_tests_properties(metainfo_valid_relaxed PROPERTIES LABELS desktop)
  endif()
  add_test(NAME install_and_package
    COMMAND ${CMAKE_SOURCE_DIR}/tests/package/install_test.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} ${CORVANE_APP_ID})
  set_tests_properties(install_and_package PROPERTIES LABELS "desktop;package" TIMEOUT 600)
endif()
