# The speech service's suite (tests/speech) links its own target, GStreamer and
# not the core. Like the GTK host it stays out of the sanitizer build: GStreamer
# and GLib keep process-wide allocations that LeakSanitizer reports at exit.
if(NOT CORVANE_SANITIZE)
  add_executable(speech_test ${CMAKE_SOURCE_DIR}/tests/speech/speech_test.cpp)
  target_link_libraries(speech_test PRIVATE corvane_speech GTest::gtest GTest::gtest_main)
  gtest_discover_tests(speech_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core TIMEOUT 300)
endif()
