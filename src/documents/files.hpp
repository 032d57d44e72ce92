// Reading a whole file chosen by the user; the error is the system's reason.
#pragma once
#include <expected>
#include <string>

namespace corvane::documents {

std::expected<std::string, std::string> read_whole_file(const std::string& path);

}  // namespace corvane::documents
