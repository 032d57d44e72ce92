# Streaming latency of the AI commands against a fake provider on loopback
# (bench/ai_stream_bench.cpp). Run it with the target run_bench_ai.
add_executable(ai_stream_bench ${CMAKE_SOURCE_DIR}/bench/ai_stream_bench.cpp)
target_link_libraries(ai_stream_bench PRIVATE corvane_testkit)
add_custom_target(run_bench_ai COMMAND ai_stream_bench DEPENDS ai_stream_bench USES_TERMINAL)
