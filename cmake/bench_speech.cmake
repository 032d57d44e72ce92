# Dictation latency and CPU beside a bare gst-launch-1.0 pocketsphinx pipeline
# (bench/speech.mjs, on a private PulseAudio).
if(CORVANE_WITH_HOST)
  find_program(NODE node REQUIRED)
  add_custom_target(run_bench_speech
    COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/bench/speech.mjs $<TARGET_FILE:corvane>
    DEPENDS corvane USES_TERMINAL)
endif()
