// Reading a whole file chosen by the user; the error is the system's reason.
#pragma once
#include <expected>
#include <string>

namespace corvane::documents {

std::expected<std::string, std::string> read_whole_file(const std::string& path);

// What the user is told when a document holds no text at all.
inline constexpr const char* kNoTextInFile =
    "Could not extract text from the file. The file may be empty or image-based.";

}  // namespace corvane::documents
