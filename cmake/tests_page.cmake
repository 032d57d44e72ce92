# The page's logic tests (Vitest) and its checks, in every build that makes the
# page: types and Svelte diagnostics (svelte-check), lint rules (ESLint) and
# formatting (Prettier). Each is an npm script of ui/package.json.
if(CORVANE_WITH_HOST AND CORVANE_WITH_UI)
  add_test(NAME page_vitest COMMAND ${NPM} run --silent test WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(page_vitest PROPERTIES LABELS page TIMEOUT 300 ENVIRONMENT "NO_COLOR=1;CI=1")
  foreach(check check lint format:check)
    string(REPLACE ":" "_" name "page_${check}")
    add_test(NAME ${name} COMMAND ${NPM} run --silent ${check} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
    set_tests_properties(${name} PROPERTIES LABELS "page;format" TIMEOUT 600 ENVIRONMENT "NO_COLOR=1;CI=1")
  endforeach()
endif()
