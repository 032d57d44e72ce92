# Live listening's CPU beside a bare gst-launch-1.0 pulsesrc -> pocketsphinx pipeline
# (bench/listening_bench.cpp, on a private PulseAudio). Run it with run_bench_listening.
if(NOT CORVANE_SANITIZE)
  add_executable(listening_bench ${CMAKE_SOURCE_DIR}/bench/listening_bench.cpp)
  target_include_directories(listening_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(listening_bench PRIVATE corvane_speech speech_testkit)
  add_custom_target(run_bench_listening COMMAND listening_bench DEPENDS listening_bench
    USES_TERMINAL)
endif()
