# The speech service's suites (tests/speech) link its own target, GStreamer and
# not the core. Its pure logic (voice gate, turns) runs in every build.
add_executable(voice_turns_test ${CMAKE_SOURCE_DIR}/tests/speech/voice_turns_test.cpp)
target_link_libraries(voice_turns_test PRIVATE corvane_speech GTest::gtest GTest::gtest_main)
gtest_discover_tests(voice_turns_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)

# The suites on real GStreamer elements and a private PulseAudio stay out of the
# sanitizer build, like the GTK host: GStreamer and GLib keep process-wide
# allocations that LeakSanitizer reports at exit.
if(NOT CORVANE_SANITIZE)
  add_library(speech_testkit STATIC ${CMAKE_SOURCE_DIR}/tests/speech/private_pulse.cpp)
  target_link_libraries(speech_testkit PUBLIC GTest::gtest PkgConfig::GLIB)

  add_executable(speech_test ${CMAKE_SOURCE_DIR}/tests/speech/speech_test.cpp)
  target_link_libraries(speech_test PRIVATE corvane_speech GTest::gtest GTest::gtest_main)
  gtest_discover_tests(speech_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core TIMEOUT 300)

  add_executable(listening_test ${CMAKE_SOURCE_DIR}/tests/speech/listening_test.cpp)
  target_link_libraries(listening_test PRIVATE corvane_speech speech_testkit GTest::gtest_main)
  gtest_discover_tests(listening_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core TIMEOUT 300)
endif()
