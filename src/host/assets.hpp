// The page's files, compiled into the executable (the table is generated from the
// built page by cmake/embed_assets.cmake).
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace corvane {

struct Asset {
  const char* path;  // "/index.html", "/assets/index-….js"
  const char* mime;
  const unsigned char* data;
  size_t size;
};

std::span<const Asset> assets();
// "/" and "" mean "/index.html"; nothing for an unknown path.
const Asset* find_asset(std::string_view path);

}  // namespace corvane
