# A 12 KB Markdown answer in 3,000 fragments in the real app's chat, beside the
# same answer as one fragment (bench/long_answer.mjs). Run it with the target
# run_bench_long_answer.
if(CORVANE_WITH_HOST)
  find_program(NODE node REQUIRED)
  add_custom_target(run_bench_long_answer
    COMMAND ${CMAKE_COMMAND} -E env CORVANE_BIN=$<TARGET_FILE:corvane>
            ${NODE} ${CMAKE_SOURCE_DIR}/bench/long_answer.mjs
    DEPENDS corvane USES_TERMINAL)
endif()
