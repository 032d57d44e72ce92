/*
 * Hands a link to the desktop's default browser after checking its scheme, and turns a refusal or
 * a failed launch into text.
 */
#include "host/opener.hpp"

#include <fmt/core.h>
#include <gio/gio.h>

#include <string_view>

namespace corvane {

bool is_web_address(const char* uri) {
  // Interned and lower case: GLib's to keep.
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  // Null, or text without a scheme such as "example.com", has nothing to compare and is not a web
  // address.
  return scheme && (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
}

std::expected<void, std::string> open_in_browser(const std::string& url) {
  if (!is_web_address(url.c_str()))
    return std::unexpected("Only http and https links can be opened");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = fmt::format("Failed to open {}: {}", url, error->message);
    g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace corvane
