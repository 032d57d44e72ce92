# Start-up and memory beside a bare WebKitGTK window (bench/startup.mjs), and memory
# with every sidebar panel opened once (bench/panels.mjs).
if(CORVANE_WITH_HOST)
  add_executable(bare_webkit ${CMAKE_SOURCE_DIR}/bench/bare_webkit.c)
  target_link_libraries(bare_webkit PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
  find_program(NODE node REQUIRED)
  add_custom_target(run_bench_startup
    COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/bench/startup.mjs $<TARGET_FILE:corvane> $<TARGET_FILE:bare_webkit>
    DEPENDS corvane bare_webkit USES_TERMINAL)
  add_custom_target(run_bench_panels
    COMMAND ${CMAKE_COMMAND} -E env CORVANE_BIN=$<TARGET_FILE:corvane>
            ${NODE} ${CMAKE_SOURCE_DIR}/bench/panels.mjs $<TARGET_FILE:bare_webkit>
    DEPENDS corvane bare_webkit USES_TERMINAL)
endif()
