// Reading a whole file chosen by the user; the error is the system's reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace corvane::documents {

// Only a regular file is read. A file over `max_bytes` is refused before it is read (and a stream
// that grows past it while being read), with "File is too large (over N MiB)".
std::expected<std::string, std::string> read_whole_file(const std::string& path,
                                                        std::size_t max_bytes = SIZE_MAX);

// What the user is told when a document holds no text at all.
inline constexpr const char* kNoTextInFile =
    "Could not extract text from the file. The file may be empty or image-based.";

}  // namespace corvane::documents
