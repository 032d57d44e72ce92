// ".env" loading: the nearest ".env" from the working directory upwards adds to the
// process environment; variables already set are kept.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// Parses KEY=VALUE lines (comments, blank lines, `export`, single and double
// quotes with the usual escapes in double quotes). A malformed file gives nothing.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_dotenv(
    const std::string& text);
std::optional<std::filesystem::path> find_dotenv(std::filesystem::path start);
// Finds, parses and applies; a missing, unreadable or malformed file is ignored.
void load_dotenv();

}  // namespace corvane
