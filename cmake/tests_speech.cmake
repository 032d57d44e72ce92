# The speech service's suite links its own target (GStreamer), not the core.
if(TARGET speech_test)
  target_link_libraries(speech_test PRIVATE corvane_speech)
endif()
