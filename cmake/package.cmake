# The Debian package (make deb): CPack over the install rules of desktop.cmake.
# dpkg-shlibdeps finds the libraries; Depends adds what the app loads by name at
# run time, which no library pulls in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "The Corvane developers <developers@corvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AI interview prep assistant")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvane helps job seekers prepare for interviews and get through them live:\n"
  "questions typed, spoken or captured from the screen go to the AI model the\n"
  "user chooses, with an interview coach's instructions and the user's resume.\n"
  "Around the chat it offers company research, mock interviews, tailored CVs,\n"
  "cover letters and job discovery, and a small always-on-top overlay with\n"
  "global hotkeys for live interviews.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvane.app/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Dictation: the microphone (pulsesrc), conversion, offline recognition with its
# English model, and the Opus/WebM recording; recording in the page needs -bad.
# libcurl is opened on first use, so no library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libcurl4, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, \
gstreamer1.0-pulseaudio, gstreamer1.0-pocketsphinx, pocketsphinx-en-us")
# Without a secret service the keys fall back to the private store file; without
# the desktop portal there is no screen capture or hotkey on Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gnome-keyring | org.freedesktop.secrets, xdg-desktop-portal, \
xdg-desktop-portal-gtk | xdg-desktop-portal-backend")
include(CPack)
