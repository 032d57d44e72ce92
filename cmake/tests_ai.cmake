# The fake AI providers in tests/fakes/ serve HTTP with cpp-httplib (Debian ships
# it as a shared library whose compile flags must match the header's).
pkg_check_modules(CORVANE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(corvane_testkit PUBLIC PkgConfig::CORVANE_HTTPLIB)
