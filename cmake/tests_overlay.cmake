# The X client the end-to-end tests use to hold a hotkey before the app starts and
# to paint a known picture on the screen; built next to the executable.
if(CORVANE_WITH_HOST)
  add_executable(corvane-xhelper ${CMAKE_SOURCE_DIR}/tests/e2e/xhelper.c)
  target_link_libraries(corvane-xhelper PRIVATE PkgConfig::XCB)
  set_target_properties(corvane-xhelper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(corvane corvane-xhelper)
endif()
# The desktop portal's global shortcuts, faked for the Wayland test of the hotkeys.
if(CORVANE_WITH_HOST)
  add_executable(corvane-fake-portal ${CMAKE_SOURCE_DIR}/tests/e2e/fake_portal.cpp
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_shortcuts_portal.cpp)
  target_include_directories(corvane-fake-portal PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(corvane-fake-portal PRIVATE PkgConfig::GLIB)
  set_target_properties(corvane-fake-portal PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(corvane corvane-fake-portal)
endif()
