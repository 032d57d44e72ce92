# The store under SIGKILL: a driver that saves from several threads for ever, and
# a test that kills it 200 times and reads what is left.
add_executable(store_kill_driver ${CMAKE_SOURCE_DIR}/tests/store/store_kill_driver.cpp)
target_include_directories(store_kill_driver PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(store_kill_driver PRIVATE corvane_app)
add_executable(store_kill_test ${CMAKE_SOURCE_DIR}/tests/store/store_kill_test.cpp)
target_link_libraries(store_kill_test PRIVATE corvane_testkit GTest::gtest_main)
target_compile_definitions(store_kill_test PRIVATE STORE_KILL_DRIVER="$<TARGET_FILE:store_kill_driver>")
add_dependencies(store_kill_test store_kill_driver)
add_test(NAME store_kill COMMAND store_kill_test)
set_tests_properties(store_kill PROPERTIES LABELS core)
