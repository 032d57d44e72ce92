# Dictation (src/speech): microphone, offline recognition and recording on
# GStreamer. Its own layer, linking GStreamer only; the host drives it.
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0)
corvane_layer(speech LIBS PkgConfig::GST)
