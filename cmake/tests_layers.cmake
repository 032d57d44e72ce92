# The layering of src/ (cmake/core.cmake), proven by two ctest tests:
#   layering_graph            every layer links only layers below it, and only the
#                             host links GTK, WebKit or keybinder;
#   layering_upward_includes  a source of a lower layer that includes a header of
#                             a higher one does not compile (and the same source
#                             including a header it may use does).
set(_graph ${CMAKE_BINARY_DIR}/layers-graph.cmake)
set(_graph_lines "set(LAYERS ${CORVANE_LAYERS})\n")
foreach(layer ${CORVANE_LAYERS})
  if(TARGET corvane_${layer})
    string(APPEND _graph_lines
      "set(LINKS_${layer} \"$<TARGET_PROPERTY:corvane_${layer},INTERFACE_LINK_LIBRARIES>\")\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${_graph} CONTENT "${_graph_lines}")
add_test(NAME layering_graph
  COMMAND ${CMAKE_COMMAND} -DGRAPH=${_graph} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
set_tests_properties(layering_graph PROPERTIES LABELS layout)

# corvane_include_probe(<name> <layer> <header>): an object library of <layer>
# whose one source includes <header>; built only by the test.
set(_probes)
function(corvane_include_probe name layer header)
  set(source ${CMAKE_BINARY_DIR}/include-probes/${name}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE corvane_${layer})
endfunction()

corvane_include_probe(probe_ai_uses_net ai net/http.hpp)
corvane_include_probe(probe_ai_includes_commands ai commands/switchboard.hpp)
corvane_include_probe(probe_services_includes_commands services commands/switchboard.hpp)
corvane_include_probe(probe_capture_includes_commands capture commands/capture.hpp)
corvane_include_probe(probe_documents_includes_capture documents capture/screen.hpp)
corvane_include_probe(probe_text_includes_net text net/http.hpp)
corvane_include_probe(probe_app_includes_commands app commands/switchboard.hpp)
set(_refused
  probe_ai_includes_commands=commands/switchboard.hpp
  probe_services_includes_commands=commands/switchboard.hpp
  probe_capture_includes_commands=commands/capture.hpp
  probe_documents_includes_capture=capture/screen.hpp
  probe_text_includes_net=net/http.hpp
  probe_app_includes_commands=commands/switchboard.hpp)
if(TARGET corvane_host)
  corvane_include_probe(probe_commands_includes_host commands host/host.hpp)
  list(APPEND _refused probe_commands_includes_host=host/host.hpp)
endif()
string(REPLACE ";" "," _refused "${_refused}")
add_test(NAME layering_upward_includes
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DALLOWED=probe_ai_uses_net
          -DREFUSED=${_refused} -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
# It builds inside this build tree: never beside another build of it.
set_tests_properties(layering_upward_includes PROPERTIES LABELS layout TIMEOUT 600
  RESOURCE_LOCK build_tree)
