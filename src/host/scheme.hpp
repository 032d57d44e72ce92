// The app's own origin: the corvane:// scheme that serves the embedded page with
// its content-security policy, and the test for addresses of that origin.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace corvane {

inline constexpr const char* kScheme = "corvane";
inline constexpr const char* kOrigin = "corvane://app";

// Registers the scheme on `context` as secure and CORS-enabled.
void register_app_scheme(WebKitWebContext* context);
// True for an address of the app's own pages.
bool own_page(const char* uri);
// The content-security policy sent with the page.
std::string content_security_policy();

}  // namespace corvane
