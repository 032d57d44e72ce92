# The capture pipeline on a private Xvfb (bench/capture_bench.cpp): five grabs,
# stitch, PNG and Base64 of 1920 x 1080 frames. Run it with the target run_bench_capture.
add_executable(capture_bench ${CMAKE_SOURCE_DIR}/bench/capture_bench.cpp)
target_include_directories(capture_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(capture_bench PRIVATE corvane_capture)
add_custom_target(run_bench_capture COMMAND capture_bench DEPENDS capture_bench USES_TERMINAL)
