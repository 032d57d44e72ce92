# The page's logic tests (Vitest), in every build that makes the page.
if(CORVANE_WITH_HOST AND CORVANE_WITH_UI)
  add_test(NAME page_vitest COMMAND ${NPM} run --silent test WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(page_vitest PROPERTIES LABELS page TIMEOUT 300 ENVIRONMENT "NO_COLOR=1;CI=1")
endif()
