# Builds the page with Vite and compiles every file of ui/dist into the executable
# as its asset table (no page file is read from disk at run time).
find_program(NPM npm REQUIRED)
file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/*
  ${CMAKE_SOURCE_DIR}/ui/public/*)
list(APPEND UI_INPUTS
  ${CMAKE_SOURCE_DIR}/ui/index.html
  ${CMAKE_SOURCE_DIR}/ui/package-lock.json
  ${CMAKE_SOURCE_DIR}/ui/vite.config.ts
  ${CMAKE_SOURCE_DIR}/ui/svelte.config.js)
list(FILTER UI_INPUTS EXCLUDE REGEX "\\.test\\.ts$")
set(UI_GENERATED ${CMAKE_BINARY_DIR}/generated/assets.S ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
add_custom_command(
  OUTPUT ${UI_GENERATED}
  COMMAND ${NPM} run --silent build -- --outDir ${CMAKE_BINARY_DIR}/ui-dist --logLevel warn
  COMMAND ${CMAKE_COMMAND} -DDIST=${CMAKE_BINARY_DIR}/ui-dist -DOUT=${CMAKE_BINARY_DIR}/generated
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${UI_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Building the page and embedding it"
  VERBATIM)
add_library(corvane_assets STATIC ${UI_GENERATED})
# The table implements host/assets.hpp (linked into the host's include root).
target_include_directories(corvane_assets PRIVATE ${CMAKE_BINARY_DIR}/include-roots/host)
