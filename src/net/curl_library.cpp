/*
 * Loads libcurl at run time and fills a table of function pointers, which callers use in place of
 * linked calls. The first call to library() does the loading, symbol look-up and global
 * initialisation in that order; later calls get the same table or the same error text. The handle
 * is not closed, so the pointers stay valid.
 */
#include "net/curl_library.hpp"

#include <dlfcn.h>
#include <fmt/core.h>

#include <type_traits>

namespace corvane::net::curl {
namespace {

// The soname the headers were written for: version 4 of the ABI, whichever TLS
// flavour of it the system has.
constexpr const char* kNames[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};

std::expected<Library, std::string> open_library() {
  void* handle = nullptr;
  std::string why;
  for (const char* name : kNames) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // libcurl's symbols from serving libraries loaded afterwards.
    handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
    // Only the first failure is kept, so when both names fail the message is about libcurl.so.4.
    if (why.empty()) why = dlerror();
  }
  if (!handle) return std::unexpected(fmt::format("The HTTP library could not be loaded: {}", why));
  Library lib{};
  std::string missing;
  // Casts each symbol to its field's own type, so the field must match the real signature. Only
  // the first missing name is remembered for the error.
  auto bind = [&](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, symbol));
    if (!fn && missing.empty()) missing = symbol;
  };
  bind(lib.global_init, "curl_global_init");
  bind(lib.easy_init, "curl_easy_init");
  bind(lib.easy_setopt, "curl_easy_setopt");
  bind(lib.easy_perform, "curl_easy_perform");
  bind(lib.easy_getinfo, "curl_easy_getinfo");
  bind(lib.easy_cleanup, "curl_easy_cleanup");
  bind(lib.easy_strerror, "curl_easy_strerror");
  bind(lib.slist_append, "curl_slist_append");
  bind(lib.slist_free_all, "curl_slist_free_all");
  bind(lib.mime_init, "curl_mime_init");
  bind(lib.mime_addpart, "curl_mime_addpart");
  bind(lib.mime_name, "curl_mime_name");
  bind(lib.mime_data, "curl_mime_data");
  bind(lib.mime_filename, "curl_mime_filename");
  bind(lib.mime_type, "curl_mime_type");
  bind(lib.mime_free, "curl_mime_free");
  bind(lib.url, "curl_url");
  bind(lib.url_set, "curl_url_set");
  bind(lib.url_get, "curl_url_get");
  bind(lib.url_cleanup, "curl_url_cleanup");
  bind(lib.free, "curl_free");
  if (!missing.empty())
    return std::unexpected(fmt::format("The HTTP library is too old: it has no {}", missing));
  if (CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return std::unexpected(
        fmt::format("The HTTP library could not start: {}", lib.easy_strerror(rc)));
  return lib;
}

}  // namespace

std::expected<const Library*, std::string> library() {
  // Opened once, failure included: a missing library stays missing for the session.
  static const std::expected<Library, std::string> opened = open_library();
  if (!opened) return std::unexpected(opened.error());
  // Points into the static, so callers must not free it.
  return &*opened;
}

}  // namespace corvane::net::curl
