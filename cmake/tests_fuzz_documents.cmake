# libFuzzer harness for the document analysis: the CV text detectors, DOCX
# reading (ZIP, parts, styles, media, drawing placement) and the photo path
# (decode, Lanczos fit, PNG). libFuzzer comes with clang, so the harness is
# compiled by clang++ directly from the std::expected-free document sources;
# without clang or its fuzzer runtime the target is skipped.
# `make test` runs a few seconds per target; fuzz_documents_long runs 200 s each.
find_program(CORVANE_CLANGXX NAMES clang++ clang++-14)
if(NOT CORVANE_CLANGXX)
  message(STATUS "clang++ not found: skipping the documents fuzz target")
  return()
endif()

set(_df_dir ${CMAKE_BINARY_DIR}/fuzz-documents)
file(MAKE_DIRECTORY ${_df_dir}/corpus-cv_text ${_df_dir}/corpus-docx ${_df_dir}/corpus-photo)
file(WRITE ${_df_dir}/probe.cpp
  "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
execute_process(
  COMMAND ${CORVANE_CLANGXX} -fsanitize=fuzzer ${_df_dir}/probe.cpp -o ${_df_dir}/probe
  RESULT_VARIABLE _df_probe OUTPUT_QUIET ERROR_QUIET)
if(NOT _df_probe EQUAL 0)
  message(STATUS "clang++ has no libFuzzer runtime: skipping the documents fuzz target")
  return()
endif()

set(_df_sources
  ${CMAKE_SOURCE_DIR}/tests/fuzz/documents_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/src/documents/cv_analysis.cpp
  ${CMAKE_SOURCE_DIR}/src/documents/docx.cpp
  ${CMAKE_SOURCE_DIR}/src/documents/image.cpp
  ${CMAKE_SOURCE_DIR}/src/documents/text.cpp
  ${CMAKE_SOURCE_DIR}/src/documents/zip_archive.cpp)
set(_df_headers
  ${CMAKE_SOURCE_DIR}/src/documents/cv_analysis.hpp
  ${CMAKE_SOURCE_DIR}/src/documents/docx.hpp
  ${CMAKE_SOURCE_DIR}/src/documents/image.hpp
  ${CMAKE_SOURCE_DIR}/src/documents/text.hpp
  ${CMAKE_SOURCE_DIR}/src/documents/zip_archive.hpp)
set(_df_bin ${_df_dir}/documents_fuzz)
add_custom_command(
  OUTPUT ${_df_bin}
  COMMAND ${CORVANE_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra -Wpedantic
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_SOURCE_DIR}/src ${GLIB_CFLAGS} ${LIBZIP_CFLAGS} ${PIXBUF_CFLAGS} ${PNG_CFLAGS}
          ${_df_sources}
          ${GLIB_LDFLAGS} ${LIBZIP_LDFLAGS} ${PIXBUF_LDFLAGS} ${PNG_LDFLAGS} -o ${_df_bin}
  DEPENDS ${_df_sources} ${_df_headers}
  COMMENT "Building the documents fuzz target with clang"
  VERBATIM)
add_custom_target(documents_fuzz ALL DEPENDS ${_df_bin})

# New inputs go to the build tree's corpora; the fixtures and seeds are read-only.
set(_df_seeds_cv_text ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/cv_text)
set(_df_seeds_docx ${CMAKE_SOURCE_DIR}/../shared/fixtures/docs)
set(_df_seeds_photo ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/photo)
set(_df_long_commands)
foreach(_t cv_text docx photo)
  add_test(NAME documents_fuzz_${_t}_short
    COMMAND ${_df_bin} -max_total_time=5 -rss_limit_mb=2048 -max_len=1048576
            ${_df_dir}/corpus-${_t} ${_df_seeds_${_t}})
  set_tests_properties(documents_fuzz_${_t}_short PROPERTIES
    LABELS fuzz TIMEOUT 120 ENVIRONMENT CORVANE_FUZZ_TARGET=${_t})
  list(APPEND _df_long_commands
    COMMAND ${CMAKE_COMMAND} -E env CORVANE_FUZZ_TARGET=${_t}
            ${_df_bin} -max_total_time=200 -rss_limit_mb=2048 -max_len=1048576
            ${_df_dir}/corpus-${_t} ${_df_seeds_${_t}})
endforeach()
add_custom_target(fuzz_documents_long ${_df_long_commands} DEPENDS ${_df_bin} USES_TERMINAL)
