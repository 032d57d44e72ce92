/*
 * Serves the app's pages to WebKit from memory under a custom URI scheme, and writes the policy
 * that limits what they may load and connect to. register_app_scheme ties the handler to a web
 * context; each request then looks up its path and finishes with either an error or a response.
 * own_page tests whether an address lies under the app's origin.
 */
#include "host/scheme.hpp"

#include <fmt/core.h>

#include <cstring>
#include <string_view>

#include "host/assets.hpp"
#include "net/endpoints.hpp"

namespace corvane {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = find_asset(path ? path : "/");
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the asset's bytes in place and has no function to free them, so they must
  // stay valid until WebKit has read them all.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->data, static_cast<gssize>(asset->size), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->size));
  webkit_uri_scheme_response_set_content_type(response, asset->mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Only the first 9 characters count, so "text/html; charset=utf-8" gets the policy too.
  if (std::strncmp(asset->mime, "text/html", 9) == 0)
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy().c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, &on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

bool own_page(const char* uri) {
  // The added slash ends the origin, so a longer host that merely begins the same way does not
  // match; neither does the bare origin.
  return uri && std::string_view(uri).starts_with(std::string(kOrigin) + "/");
}

std::string content_security_policy() {
  const auto& e = endpoints();
  // Numbered places let 'self' recur: 1 to 5 are hosts the page may connect to, 6 the font
  // stylesheet's, 7 the font files'. default-src governs kinds of load without a directive of
  // their own.
  return fmt::format(
      "default-src {0}; "
      "connect-src {0} {1} {2} {3} {4} {5}; "
      "img-src {0} data: blob:; "
      "style-src {0} 'unsafe-inline' {6}; "
      "font-src {0} {7}; "
      // The built page needs neither inline scripts nor eval; allowing them would
      // hand any injected markup the whole command bridge.
      "script-src {0}; "
      "form-action 'none'; "
      "frame-src 'none'; "
      "object-src 'none'; "
      "base-uri 'none'",
      "'self'", e.anthropic, e.openai, e.gemini, e.supabase, e.cloudflare, e.fonts_css,
      e.fonts_files);
}

}  // namespace corvane
