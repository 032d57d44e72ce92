// Turning received bytes into text: what arrives from a server is not always
// valid UTF-8, and everything handed on (fragments, error texts) must be.
#pragma once
#include <string>
#include <string_view>

namespace corvane::net {

// The bytes read as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvane::net
