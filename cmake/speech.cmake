# Dictation (src/speech): microphone, offline recognition and recording on
# GStreamer. Its own target, linking GStreamer only.
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0)
file(GLOB SPEECH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/speech/*.cpp)
add_library(corvane_speech STATIC ${SPEECH_SOURCES})
target_include_directories(corvane_speech PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(corvane_speech PUBLIC PkgConfig::GST)
if(CORVANE_SANITIZE)
  target_compile_options(corvane_speech PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(corvane_speech PUBLIC -fsanitize=address,undefined)
endif()
