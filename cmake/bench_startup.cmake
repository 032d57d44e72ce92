# Start-up and memory beside a bare WebKitGTK window (bench/startup.mjs), and memory
# with every sidebar panel opened once (bench/panels.mjs). Both load the heap probe
# (bench/heap_probe.c, a web process extension in its own folder) into the web
# processes of either side, for the JavaScript heap.
if(CORVANE_WITH_HOST)
  add_executable(bare_webkit ${CMAKE_SOURCE_DIR}/bench/bare_webkit.c)
  target_link_libraries(bare_webkit PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
  pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  add_library(heap_probe MODULE ${CMAKE_SOURCE_DIR}/bench/heap_probe.c)
  target_link_libraries(heap_probe PRIVATE PkgConfig::WEBKIT_EXTENSION)
  set_target_properties(heap_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/heap-probe)
  find_program(NODE node REQUIRED)
  add_custom_target(run_bench_startup
    COMMAND ${CMAKE_COMMAND} -E env CORVANE_HEAP_PROBE_DIR=$<TARGET_FILE_DIR:heap_probe>
            ${NODE} ${CMAKE_SOURCE_DIR}/bench/startup.mjs $<TARGET_FILE:corvane> $<TARGET_FILE:bare_webkit>
    DEPENDS corvane bare_webkit heap_probe USES_TERMINAL)
  add_custom_target(run_bench_panels
    COMMAND ${CMAKE_COMMAND} -E env CORVANE_BIN=$<TARGET_FILE:corvane>
            CORVANE_HEAP_PROBE_DIR=$<TARGET_FILE_DIR:heap_probe>
            ${NODE} ${CMAKE_SOURCE_DIR}/bench/panels.mjs $<TARGET_FILE:bare_webkit>
    DEPENDS corvane bare_webkit heap_probe USES_TERMINAL)
endif()
