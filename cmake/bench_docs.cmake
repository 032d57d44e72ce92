# Document extraction and CV template analysis on the real fixtures, with the
# pdftotext program as the reference (bench/documents_bench.cpp). Run it with
# the target run_bench_docs.
add_executable(documents_bench ${CMAKE_SOURCE_DIR}/bench/documents_bench.cpp)
target_include_directories(documents_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(documents_bench PRIVATE
  CORVANE_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
target_link_libraries(documents_bench PRIVATE corvane_documents)
add_custom_target(run_bench_docs COMMAND documents_bench DEPENDS documents_bench USES_TERMINAL)
