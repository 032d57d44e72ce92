# Live answers: end of the interviewer's question -> request at a fake provider,
# and -> first fragment in the overlay (bench/live_answer.mjs, on a private PulseAudio).
if(CORVANE_WITH_HOST)
  find_program(NODE node REQUIRED)
  add_custom_target(run_bench_live_answer
    COMMAND ${CMAKE_COMMAND} -E env CORVANE_BIN=$<TARGET_FILE:corvane>
      ${NODE} ${CMAKE_SOURCE_DIR}/bench/live_answer.mjs
    DEPENDS corvane USES_TERMINAL)
endif()
