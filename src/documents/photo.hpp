// The photo thumbnail: decoding a picture (PNG, JPEG, GIF, BMP, TIFF, WebP),
// fitting it into a box with Lanczos-3 resampling, and its PNG data URI.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "documents/image.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace corvane::documents {

// Pictures declaring more pixels than this are not decoded.
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

// 8-bit pixels, 3 (RGB) or 4 (RGBA, straight alpha) channels, rows `stride` apart.
struct PixelView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int channels = 4;
};

// An RGBA image seen as pixels to resample.
PixelView view_of(const RgbaImage& image);

// A decoded picture, kept in the decoder's own buffer to avoid a second copy of
// what may be a large image.
class Picture {
 public:
  explicit Picture(GdkPixbuf* pixbuf);
  PixelView view() const;
  bool has_alpha() const;

 private:
  struct Unref {
    void operator()(GdkPixbuf* p) const;
  };
  std::unique_ptr<GdkPixbuf, Unref> pixbuf_;
};

// Decodes by content (the name's suffix is not trusted); nothing when the bytes
// are not one of the six formats, are damaged, or declare more than kMaxImagePixels.
// The picture is turned upright as its embedded orientation says.
std::optional<Picture> decode_image(std::string_view bytes);

// The largest size within box x box with the same aspect ratio, each side
// rounded to the nearest pixel and at least 1.
std::pair<int, int> fit_within(int width, int height, int box);

// Separable Lanczos resampling (radius 3), widened when shrinking so every
// source pixel contributes; colours are weighted by alpha.
RgbaImage resize_lanczos3(const PixelView& image, int width, int height);

// decode -> fit within 150 x 150 -> PNG -> "data:image/png;base64,…"; nothing
// when the picture cannot be decoded or encoded.
std::optional<std::string> photo_data_uri(std::string_view bytes);

}  // namespace corvane::documents
