# The self-hosted account service in account-service/: its table's row-level
# security against a private PostgreSQL cluster the test starts and removes,
# and the relay function's handler.
find_program(NODE node REQUIRED)
add_test(NAME account_service
  COMMAND ${NODE} --test ${CMAKE_SOURCE_DIR}/tests/account_service/account_service.test.mjs)
set_tests_properties(account_service PROPERTIES LABELS service TIMEOUT 120)
