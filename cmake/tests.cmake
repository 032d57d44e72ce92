# One GoogleTest executable per tests/core/**/*_test.cpp, so a change rebuilds
# and runs only its own suite (cmake --build build --target <name>_test).
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB_RECURSE CORE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/core/*_test.cpp)
file(GLOB FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fakes/*.cpp)
add_library(corvane_testkit STATIC ${FAKE_SOURCES} ${CMAKE_SOURCE_DIR}/tests/core/testkit.cpp)
target_include_directories(corvane_testkit PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(corvane_testkit PUBLIC corvane_commands GTest::gtest GTest::gmock)
target_compile_definitions(corvane_testkit PUBLIC
  CORVANE_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
  CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# corvane_gtests(<label> <library> <sources>...): one executable per source.
function(corvane_gtests label library)
  foreach(test_src ${ARGN})
    get_filename_component(test_name ${test_src} NAME_WE)
    add_executable(${test_name} ${test_src})
    target_link_libraries(${test_name} PRIVATE ${library} GTest::gtest_main)
    gtest_discover_tests(${test_name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endforeach()
endfunction()
corvane_gtests(core corvane_testkit ${CORE_TESTS})

# The desktop host's own logic (tests/host/*_test.cpp), in builds that have the host;
# they drive the commands through the core tests' kit.
if(CORVANE_WITH_HOST)
  file(GLOB HOST_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*_test.cpp)
  add_library(corvane_host_testkit INTERFACE)
  target_link_libraries(corvane_host_testkit INTERFACE corvane_host corvane_testkit)
  corvane_gtests(host corvane_host_testkit ${HOST_TESTS})
endif()
file(GLOB EXTRA_TEST_CMAKE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/tests_*.cmake)
foreach(f ${EXTRA_TEST_CMAKE})
  include(${f})
endforeach()
