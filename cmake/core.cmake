# The core library: everything but the GTK/WebKit shell, so unit tests (and the
# sanitizer build) link it without a display stack.
file(GLOB_RECURSE CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER CORE_SOURCES EXCLUDE REGEX "/src/shell/gtk/|/src/speech/|/src/main\\.cpp$|/src/lib\\.cpp$")
add_library(corvane_core STATIC ${CORE_SOURCES})
target_include_directories(corvane_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(corvane_core PUBLIC
  fmt::fmt nlohmann_json::nlohmann_json CURL::libcurl Threads::Threads
  PkgConfig::GLIB PkgConfig::SECRET PkgConfig::POPPLER PkgConfig::LIBZIP
  PkgConfig::PIXBUF PkgConfig::PNG PkgConfig::XCB)
target_compile_definitions(corvane_core PUBLIC CORVANE_VERSION="${PROJECT_VERSION}")
if(CORVANE_SANITIZE)
  target_compile_options(corvane_core PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(corvane_core PUBLIC -fsanitize=address,undefined)
endif()
