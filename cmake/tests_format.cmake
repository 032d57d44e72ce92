# The C++ of src/ and tests/ is clang-formatted (.clang-format): a ctest test in
# the normal build fails on the first file that is not.
if(NOT CORVANE_SANITIZE)
  find_program(CORVANE_CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)
  file(GLOB_RECURSE CORVANE_FORMATTED CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.hpp
    ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.hpp
    ${CMAKE_SOURCE_DIR}/tests/*.c)
  add_test(NAME clang_format
    COMMAND ${CORVANE_CLANG_FORMAT} --dry-run --Werror ${CORVANE_FORMATTED}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(clang_format PROPERTIES LABELS format)
endif()
