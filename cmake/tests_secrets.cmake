# The secret service for real: once inside a D-Bus session with an unlocked
# gnome-keyring, once with no session bus (the private-file fallback).
add_executable(secret_service_test ${CMAKE_SOURCE_DIR}/tests/secrets/secret_service_test.cpp)
target_link_libraries(secret_service_test PRIVATE corvane_testkit GTest::gtest_main)
add_test(NAME secret_service_keyring
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-keyring $<TARGET_FILE:secret_service_test>)
set_tests_properties(secret_service_keyring PROPERTIES LABELS "core;secrets"
  ENVIRONMENT "CORVANE_SECRET_MODE=keyring")
add_test(NAME secret_service_no_bus
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/corvane-bus
          CORVANE_SECRET_MODE=none $<TARGET_FILE:secret_service_test>)
set_tests_properties(secret_service_no_bus PROPERTIES LABELS "core;secrets")
# A secret service that never answers, on a private bus.
add_executable(silent_keyring_test ${CMAKE_SOURCE_DIR}/tests/secrets/silent_keyring_test.cpp)
target_link_libraries(silent_keyring_test PRIVATE corvane_testkit GTest::gtest_main)
add_test(NAME secret_service_silent
  COMMAND dbus-run-session -- $<TARGET_FILE:silent_keyring_test>)
set_tests_properties(secret_service_silent PROPERTIES LABELS "core;secrets")
