# End-to-end tests of the real app (Node's test runner driving WebKitWebDriver
# under its own Xvfb), one ctest test per tests/e2e/*.test.mjs.
if(CORVANE_WITH_HOST)
  find_program(NODE node REQUIRED)
  file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.test.mjs)
  foreach(t ${E2E_TESTS})
    get_filename_component(name ${t} NAME_WE)
    add_test(NAME e2e_${name} COMMAND ${NODE} --test --test-concurrency=1 ${t})
    set_tests_properties(e2e_${name} PROPERTIES LABELS e2e
      ENVIRONMENT "CORVANE_BIN=$<TARGET_FILE:corvane>;CORVANE_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures"
      RESOURCE_LOCK desktop TIMEOUT 900)
  endforeach()
endif()
