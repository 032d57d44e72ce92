// Opening links outside the app: only http and https addresses, in the system
// browser.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace corvane {

// Launches the default browser for an http(s) address; the error is the text the
// page shows ("Only http and https links can be opened", "Failed to open {}: {}").
std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace corvane
