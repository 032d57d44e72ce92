# libFuzzer harness for the research scrapers: the DuckDuckGo results page, LinkedIn's
# guest job cards and job listing Markdown. libFuzzer comes with clang, so the
# harness is compiled by clang++ directly from the parsing sources alone (no network
# code); without clang or its fuzzer runtime the target is skipped.
# `make test` runs a few seconds per parser; fuzz_research_long runs 200 s each.
find_program(CORVANE_CLANGXX NAMES clang++ clang++-14)
if(NOT CORVANE_CLANGXX)
  message(STATUS "clang++ not found: skipping the research fuzz target")
  return()
endif()

set(_rf_dir ${CMAKE_BINARY_DIR}/fuzz-research)
file(MAKE_DIRECTORY ${_rf_dir}/corpus-ddg ${_rf_dir}/corpus-linkedin ${_rf_dir}/corpus-jobs)
file(WRITE ${_rf_dir}/probe.cpp
  "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
execute_process(
  COMMAND ${CORVANE_CLANGXX} -fsanitize=fuzzer ${_rf_dir}/probe.cpp -o ${_rf_dir}/probe
  RESULT_VARIABLE _rf_probe OUTPUT_QUIET ERROR_QUIET)
if(NOT _rf_probe EQUAL 0)
  message(STATUS "clang++ has no libFuzzer runtime: skipping the research fuzz target")
  return()
endif()

set(_rf_sources
  ${CMAKE_SOURCE_DIR}/tests/fuzz/research_parsers_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/src/services/job_parser.cpp
  ${CMAKE_SOURCE_DIR}/src/services/web_search_page.cpp
  ${CMAKE_SOURCE_DIR}/src/services/linkedin_page.cpp)
set(_rf_headers
  ${CMAKE_SOURCE_DIR}/src/services/job_parser.hpp
  ${CMAKE_SOURCE_DIR}/src/services/web_search.hpp
  ${CMAKE_SOURCE_DIR}/src/services/linkedin.hpp)
set(_rf_bin ${_rf_dir}/research_parsers_fuzz)
# The headers declare functions returning std::expected; libstdc++ 12 offers it only
# when the compiler reports C++20 concepts, which clang 14 supports but does not
# announce. The parsing sources themselves never instantiate std::expected.
add_custom_command(
  OUTPUT ${_rf_bin}
  COMMAND ${CORVANE_CLANGXX} -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined
          -g -O1 -Wall -Wextra -Wpedantic
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_SOURCE_DIR}/src ${GLIB_CFLAGS} ${_rf_sources} ${GLIB_LDFLAGS} -o ${_rf_bin}
  DEPENDS ${_rf_sources} ${_rf_headers}
  COMMENT "Building the research scrapers fuzz target with clang"
  VERBATIM)
add_custom_target(research_parsers_fuzz ALL DEPENDS ${_rf_bin})

# New inputs go to the build tree's corpora; the recordings and seeds are read-only.
set(_rf_fixtures ${CMAKE_SOURCE_DIR}/../shared/fixtures)
set(_rf_targets ddg linkedin jobs)
set(_rf_seeds_ddg ${_rf_fixtures}/ddg)
set(_rf_seeds_linkedin ${_rf_fixtures}/linkedin)
set(_rf_seeds_jobs ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/job_listings)
# libFuzzer refuses a missing folder; a clone without the recordings starts empty.
foreach(_t ${_rf_targets})
  if(NOT IS_DIRECTORY ${_rf_seeds_${_t}})
    set(_rf_seeds_${_t})
  endif()
endforeach()
set(_rf_long_commands)
foreach(_t ${_rf_targets})
  add_test(NAME research_fuzz_${_t}_short
    COMMAND ${_rf_bin} -max_total_time=5 -rss_limit_mb=2048 -max_len=131072
            ${_rf_dir}/corpus-${_t} ${_rf_seeds_${_t}})
  set_tests_properties(research_fuzz_${_t}_short PROPERTIES
    LABELS fuzz TIMEOUT 120 ENVIRONMENT CORVANE_FUZZ_TARGET=${_t})
  list(APPEND _rf_long_commands
    COMMAND ${CMAKE_COMMAND} -E env CORVANE_FUZZ_TARGET=${_t}
            ${_rf_bin} -max_total_time=200 -rss_limit_mb=2048 -max_len=1048576
            ${_rf_dir}/corpus-${_t} ${_rf_seeds_${_t}})
endforeach()
add_custom_target(fuzz_research_long ${_rf_long_commands} DEPENDS ${_rf_bin} USES_TERMINAL)
