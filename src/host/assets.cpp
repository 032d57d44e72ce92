/*
 * Finds an embedded page file by exact path, scanning the table in order.
 */
#include "host/assets.hpp"

namespace corvane {

const Asset* find_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& a : assets())
    if (path == a.path) return &a;
  return nullptr;
}

}  // namespace corvane
