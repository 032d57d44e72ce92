# Benchmarks live under bench/; each concern adds its own cmake/bench_*.cmake.
file(GLOB EXTRA_BENCH_CMAKE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/bench_*.cmake)
foreach(f ${EXTRA_BENCH_CMAKE})
  include(${f})
endforeach()
