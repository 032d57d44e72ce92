// Opening links outside the app: only http and https addresses, in the system
// browser. The host calls it for a link the user clicked, and for nothing else.
#pragma once
#include <expected>
#include <string>

namespace corvane {

// Whether `uri` is an http or https address.
bool is_web_address(const char* uri);

// Launches the default browser for an http(s) address; the error is the text the
// user is shown ("Only http and https links can be opened", "Failed to open {}: {}").
std::expected<void, std::string> open_in_browser(const std::string& url);

}  // namespace corvane
