# libFuzzer harness for the event-stream decoders. libFuzzer comes with clang, so
# the harness is compiled by clang++ directly while the rest of the build keeps its
# compiler; without clang or its fuzzer runtime the target is skipped.
# `make test` runs a few seconds of fuzzing; the target fuzz_sse_long runs ten minutes.
find_program(CORVANE_CLANGXX NAMES clang++ clang++-14)
if(NOT CORVANE_CLANGXX)
  message(STATUS "clang++ not found: skipping the event-stream fuzz target")
  return()
endif()

set(_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
file(MAKE_DIRECTORY ${_fuzz_dir}/corpus-sse)
file(WRITE ${_fuzz_dir}/probe.cpp
  "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
execute_process(
  COMMAND ${CORVANE_CLANGXX} -fsanitize=fuzzer ${_fuzz_dir}/probe.cpp -o ${_fuzz_dir}/probe
  RESULT_VARIABLE _fuzz_probe OUTPUT_QUIET ERROR_QUIET)
if(NOT _fuzz_probe EQUAL 0)
  message(STATUS "clang++ has no libFuzzer runtime: skipping the event-stream fuzz target")
  return()
endif()

set(_fuzz_sources
  ${CMAKE_SOURCE_DIR}/tests/fuzz/sse_decoders_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/src/ai/event_stream.cpp
  ${CMAKE_SOURCE_DIR}/src/net/text.cpp)
set(_fuzz_bin ${_fuzz_dir}/sse_decoders_fuzz)
add_custom_command(
  OUTPUT ${_fuzz_bin}
  COMMAND ${CORVANE_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra -Wpedantic
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_SOURCE_DIR}/src ${_fuzz_sources} -o ${_fuzz_bin}
  DEPENDS ${_fuzz_sources}
          ${CMAKE_SOURCE_DIR}/src/ai/event_stream.hpp ${CMAKE_SOURCE_DIR}/src/net/text.hpp
  COMMENT "Building the event-stream fuzz target with clang"
  VERBATIM)
add_custom_target(sse_decoders_fuzz ALL DEPENDS ${_fuzz_bin})

# New inputs go to the build tree's corpus; the recordings seed it read-only.
set(_fuzz_seeds)
if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/../shared/fixtures/sse)
  set(_fuzz_seeds ${CMAKE_SOURCE_DIR}/../shared/fixtures/sse)
endif()
add_test(NAME sse_decoders_fuzz_short
  COMMAND ${_fuzz_bin} -max_total_time=5 -rss_limit_mb=2048 -max_len=4096
          ${_fuzz_dir}/corpus-sse ${_fuzz_seeds})
set_tests_properties(sse_decoders_fuzz_short PROPERTIES LABELS fuzz TIMEOUT 120)
add_custom_target(fuzz_sse_long
  COMMAND ${_fuzz_bin} -max_total_time=600 -rss_limit_mb=2048 -max_len=1048576
          ${_fuzz_dir}/corpus-sse ${_fuzz_seeds}
  DEPENDS ${_fuzz_bin}
  USES_TERMINAL)
