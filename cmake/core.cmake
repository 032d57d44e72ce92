# The core: one static library per folder of src/ (plus the two top-level pieces,
# state and channel), each linking only the layers below it. A layer's headers
# reach only the layers that link it: its include root holds nothing but a link to
# its own folder, so an include of a layer above or beside fails to compile. The
# ctest tests of cmake/tests_layers.cmake check both.
#
# From the bottom up; a layer may use only layers listed before it.
set(CORVANE_LAYERS channel state text net documents services ai capture speech app commands host)
set(CORVANE_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# corvane_layer(<layer> [FILES <files of src/>] [USES <layers>] [LIBS <packages>])
# Without FILES the layer is the folder src/<layer>.
function(corvane_layer layer)
  cmake_parse_arguments(L "" "" "FILES;USES;LIBS" ${ARGN})
  set(root ${CORVANE_INCLUDE_ROOTS}/${layer})
  file(MAKE_DIRECTORY ${root})
  set(sources)
  if(L_FILES)
    foreach(f ${L_FILES})
      if(f MATCHES "\\.cpp$")
        list(APPEND sources ${CMAKE_SOURCE_DIR}/src/${f})
      else()
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${f} ${root}/${f} SYMBOLIC)
      endif()
    endforeach()
  else()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
  endif()
  set(target corvane_${layer})
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
  foreach(used ${L_USES})
    target_link_libraries(${target} ${scope} corvane_${used})
  endforeach()
  target_link_libraries(${target} ${scope} ${L_LIBS})
endfunction()

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

corvane_layer(channel FILES channel.hpp)
corvane_layer(state FILES state.hpp state.cpp
  LIBS fmt::fmt nlohmann_json::nlohmann_json)
corvane_layer(text LIBS fmt::fmt PkgConfig::GLIB)
# libcurl is opened on first use (net/curl_library.cpp): only its headers at build time.
corvane_layer(net LIBS fmt::fmt ${CMAKE_DL_LIBS})
target_include_directories(corvane_net PUBLIC $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_include_directories(corvane_net PRIVATE ${CMAKE_BINARY_DIR}/generated)
corvane_layer(documents USES text
  LIBS fmt::fmt nlohmann_json::nlohmann_json PkgConfig::GLIB PkgConfig::POPPLER
       PkgConfig::LIBZIP PkgConfig::PIXBUF PkgConfig::PNG)
corvane_layer(services USES net text LIBS fmt::fmt nlohmann_json::nlohmann_json)
corvane_layer(ai USES channel state net text LIBS fmt::fmt nlohmann_json::nlohmann_json)
corvane_layer(capture USES documents text
  LIBS fmt::fmt PkgConfig::GLIB PkgConfig::PIXBUF PkgConfig::XCB)
corvane_layer(app LIBS nlohmann_json::nlohmann_json PkgConfig::GLIB PkgConfig::SECRET
  Threads::Threads)
corvane_layer(commands USES channel state text net documents services ai capture app
  LIBS fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
