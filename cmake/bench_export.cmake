# CV export (DOCX and PDF of a two-page CV, through the real save dialog) and the
# page's initial JavaScript, in the real app (bench/cv_export.mjs). Run it with the
# target run_bench_export.
if(CORVANE_WITH_HOST)
  find_program(NODE node REQUIRED)
  add_custom_target(run_bench_export
    COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/bench/cv_export.mjs $<TARGET_FILE:corvane> ${CMAKE_BINARY_DIR}/ui-dist
    DEPENDS corvane USES_TERMINAL)
endif()
