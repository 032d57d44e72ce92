// ".env" loading: the nearest ".env" from the working directory upwards adds the
// proxy variables it sets to the process environment; variables already set are
// kept. Anything else in it (LD_PRELOAD, GST_PLUGIN_PATH, SSL_CERT_FILE, ...) would
// reach WebKit's and GStreamer's processes, so it is ignored with a warning, and a
// file another user could have written (a .env left in /tmp) is not read at all.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Parses KEY=VALUE lines (comments, blank lines, `export`, single and double
// quotes with the usual escapes in double quotes). A malformed file gives nothing.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_dotenv(
    const std::string& text);
std::optional<std::filesystem::path> find_dotenv(std::filesystem::path start);
// The proxy variables the HTTP client honours, in upper or lower case.
bool dotenv_may_set(std::string_view name);
// Finds, checks, parses and applies; a missing, unreadable or malformed file is
// ignored, a refused file or ignored variables get one warning line each.
void load_dotenv();

}  // namespace corvane
