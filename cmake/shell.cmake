# The desktop shell (GTK/WebKit) and the executable build/corvane.
file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_library(corvane_shell STATIC ${SHELL_SOURCES} ${CMAKE_SOURCE_DIR}/src/lib.cpp)
target_link_libraries(corvane_shell PUBLIC corvane_core corvane_speech corvane_assets
  PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::KEYBINDER)
add_executable(corvane ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(corvane PRIVATE corvane_shell)
set_target_properties(corvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
