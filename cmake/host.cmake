# The desktop host (GTK/WebKit: windows, scheme, bridge, dialogs, hotkeys,
# opener), the only layer that links GTK and WebKit, and the executable
# build/corvane (src/main.cpp with the start-up of src/startup.cpp).
corvane_layer(host USES commands speech ai app state net text
  LIBS corvane_assets PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::KEYBINDER)
add_executable(corvane ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/src/startup.cpp)
target_link_libraries(corvane PRIVATE corvane_host corvane_commands)
target_compile_definitions(corvane PRIVATE CORVANE_VERSION="${PROJECT_VERSION}"
  CORVANE_APP_ID="${CORVANE_APP_ID}")
set_target_properties(corvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
