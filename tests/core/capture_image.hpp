// Test helpers for captured pictures: synthetic frames whose every pixel says
// where it came from, and PNG/Base64 decoding through libpng and GLib.
#pragma once
#include <glib.h>
#include <png.h>

#include <string>

#include "documents/image.hpp"

namespace corvane::testing {

// Pixel (x, y) of frame `tag` is {tag, y & 0xff, y >> 8, x & 0xff}: never all zero.
inline RgbaImage tagged_frame(std::uint32_t width, std::uint32_t height, std::uint8_t tag) {
  RgbaImage f = RgbaImage::zeroed(width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = f.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = tag;
      p[1] = static_cast<std::uint8_t>(y & 0xff);
      p[2] = static_cast<std::uint8_t>(y >> 8);
      p[3] = static_cast<std::uint8_t>(x & 0xff);
    }
  return f;
}

inline std::string base64_decode(const std::string& text) {
  gsize len = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<const char*>(bytes), len);
  g_free(bytes);
  return out;
}

// Decodes PNG bytes as 8-bit RGBA; an empty image (0 x 0) when they are not a PNG.
inline RgbaImage decode_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out = RgbaImage::zeroed(image.width, image.height);
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  return out;
}

}  // namespace corvane::testing
