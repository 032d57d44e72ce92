# Dictation and live listening (src/speech): microphone and call audio, offline
# recognition and recording on GStreamer, the sound server through libpulse. Its own
# layer, linking GStreamer and libpulse only; the host drives it.
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-mainloop-glib)
corvane_layer(speech LIBS PkgConfig::GST PkgConfig::PULSE)
