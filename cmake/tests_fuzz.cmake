# libFuzzer harnesses for the code that reads outside bytes: the event-stream
# decoders, the document analysis (CV text, DOCX, photos) and the research
# scrapers. libFuzzer comes with clang, so each harness is compiled by clang++
# directly from its own sources while the rest of the build keeps its compiler;
# without clang or its fuzzer runtime the targets are skipped.
#
# `make test` replays the seeds and then fuzzes a few seconds per input kind
# from a fixed seed, so a failure seen once can be seen again; the
# fuzz_<group>_long targets explore from a random seed for minutes.
find_program(CORVANE_CLANGXX NAMES clang++ clang++-14)
if(NOT CORVANE_CLANGXX)
  message(STATUS "clang++ not found: skipping the fuzz targets")
  return()
endif()
set(_fuzz_probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
file(WRITE ${_fuzz_probe_dir}/probe.cpp
  "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
execute_process(
  COMMAND ${CORVANE_CLANGXX} -fsanitize=fuzzer ${_fuzz_probe_dir}/probe.cpp -o ${_fuzz_probe_dir}/probe
  RESULT_VARIABLE _fuzz_probe OUTPUT_QUIET ERROR_QUIET)
if(NOT _fuzz_probe EQUAL 0)
  message(STATUS "clang++ has no libFuzzer runtime: skipping the fuzz targets")
  return()
endif()

# corvane_fuzz(<group> SOURCES ... HEADERS ... FLAGS ... LIBS ...
#              SHORT_MAX_LEN <bytes> LONG_SECONDS <s> INPUTS <kind>=<seed folder> ...)
# The harness picks the input kind from CORVANE_FUZZ_TARGET. New inputs go to
# the build tree's corpora; seed folders (tests/fuzz/seeds, tests/fixtures) are
# read-only.
set(_fuzz_werror)
if(CORVANE_WERROR)
  set(_fuzz_werror -Werror)
endif()
function(corvane_fuzz group)
  cmake_parse_arguments(F "" "SHORT_MAX_LEN;LONG_SECONDS" "SOURCES;HEADERS;FLAGS;LIBS;INPUTS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/fuzz-${group})
  set(bin ${dir}/${group}_fuzz)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${CORVANE_CLANGXX} ${F_FLAGS} -g -O1 -Wall -Wextra -Wpedantic ${_fuzz_werror}
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR}/src ${F_SOURCES} ${F_LIBS} -o ${bin}
    DEPENDS ${F_SOURCES} ${F_HEADERS}
    COMMENT "Building the ${group} fuzz target with clang"
    VERBATIM)
  add_custom_target(${group}_fuzz ALL DEPENDS ${bin})
  set(long_commands)
  foreach(input ${F_INPUTS})
    string(REPLACE "=" ";" pair ${input})
    list(GET pair 0 kind)
    list(GET pair 1 seeds)
    file(MAKE_DIRECTORY ${dir}/corpus-${kind})
    add_test(NAME ${group}_fuzz_${kind}_short
      COMMAND ${bin} -seed=1 -max_total_time=5 -rss_limit_mb=2048 -max_len=${F_SHORT_MAX_LEN}
              ${dir}/corpus-${kind} ${seeds})
    set_tests_properties(${group}_fuzz_${kind}_short PROPERTIES
      LABELS fuzz TIMEOUT 120 ENVIRONMENT CORVANE_FUZZ_TARGET=${kind})
    list(APPEND long_commands
      COMMAND ${CMAKE_COMMAND} -E env CORVANE_FUZZ_TARGET=${kind}
              ${bin} -max_total_time=${F_LONG_SECONDS} -rss_limit_mb=2048 -max_len=1048576
              ${dir}/corpus-${kind} ${seeds})
  endforeach()
  add_custom_target(fuzz_${group}_long ${long_commands} DEPENDS ${bin} USES_TERMINAL)
endfunction()

set(_src ${CMAKE_SOURCE_DIR}/src)
set(_fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures)
set(_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds)

corvane_fuzz(sse
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/sse_decoders_fuzz.cpp
          ${_src}/ai/event_stream.cpp ${_src}/text/unicode.cpp
  HEADERS ${_src}/ai/event_stream.hpp ${_src}/text/unicode.hpp
  FLAGS -std=c++20 ${GLIB_CFLAGS}
  LIBS ${GLIB_LDFLAGS}
  SHORT_MAX_LEN 4096 LONG_SECONDS 600
  INPUTS events=${_fixtures}/sse)

# The headers declare functions returning std::expected; libstdc++ 12 offers it
# only when the compiler reports C++20 concepts, which clang 14 supports but does
# not announce. The sources built here never instantiate std::expected (clang 14
# cannot compile its destructor), which is why some readers return an optional.
corvane_fuzz(documents
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/documents_fuzz.cpp
          ${_src}/documents/cv_analysis.cpp ${_src}/documents/docx.cpp
          ${_src}/documents/image.cpp ${_src}/documents/photo.cpp
          ${_src}/documents/regular_file.cpp ${_src}/documents/zip_archive.cpp
          ${_src}/text/unicode.cpp
  HEADERS ${_src}/documents/cv_analysis.hpp ${_src}/documents/docx.hpp
          ${_src}/documents/image.hpp ${_src}/documents/photo.hpp
          ${_src}/documents/regular_file.hpp ${_src}/documents/zip_archive.hpp
          ${_src}/text/base64.hpp ${_src}/text/unicode.hpp
  FLAGS -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined ${GLIB_CFLAGS}
        ${LIBZIP_CFLAGS} ${PIXBUF_CFLAGS} ${PNG_CFLAGS}
  LIBS ${GLIB_LDFLAGS} ${LIBZIP_LDFLAGS} ${PIXBUF_LDFLAGS} ${PNG_LDFLAGS} -lfmt
  SHORT_MAX_LEN 1048576 LONG_SECONDS 200
  INPUTS cv_text=${_seeds}/cv_text docx=${_fixtures}/docs photo=${_seeds}/photo)

corvane_fuzz(research
  SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/research_parsers_fuzz.cpp
          ${_src}/services/job_parser.cpp ${_src}/services/web_search_page.cpp
          ${_src}/services/linkedin_page.cpp ${_src}/services/scrape.cpp
          ${_src}/text/unicode.cpp
  HEADERS ${_src}/services/job_parser.hpp ${_src}/services/web_search.hpp
          ${_src}/services/linkedin.hpp ${_src}/services/scrape.hpp ${_src}/text/unicode.hpp
  FLAGS -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined ${GLIB_CFLAGS}
  LIBS ${GLIB_LDFLAGS}
  SHORT_MAX_LEN 131072 LONG_SECONDS 200
  INPUTS ddg=${_fixtures}/ddg linkedin=${_fixtures}/linkedin jobs=${_seeds}/job_listings)
