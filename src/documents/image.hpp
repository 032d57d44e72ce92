// The one RGBA picture type of the core and its PNG encoder, shared by screen
// capture (whole screens) and the CV template's photo thumbnail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Memory for whole screens: a 1920 x 4536 picture is 35 MB, and faulting that in
// 4 KiB pages costs more than encoding it on some kernels, so large blocks ask for
// transparent huge pages. Small ones come from the ordinary heap.
template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_pixels(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_pixels(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }

  static void* allocate_pixels(std::size_t bytes);
  static void free_pixels(void* p, std::size_t bytes);
};

// 8 bits per channel, rows of width * 4 bytes in R, G, B, A order (straight alpha).
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> pixels;

  static RgbaImage zeroed(std::uint32_t width, std::uint32_t height);
  // True when the pixels match the size.
  bool well_formed() const { return pixels.size() == static_cast<std::size_t>(width) * height * 4; }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// The defaults suit screenshots: zlib level 1 without row filters, since they are
// mostly flat colour and this is several times faster than libpng's defaults at a
// modestly larger size.
struct PngOptions {
  int level = 1;
  int filters = 0x08;      // PNG_FILTER_NONE
  int strategy = -1;       // zlib's default
  bool keep_alpha = true;  // false writes RGB, dropping the alpha channel
};
// libpng's own defaults (level 6, adaptive filters), for small pictures kept for long.
inline constexpr PngOptions kCompactPng{6, 0xF8, -1, true};

// PNG bytes; nothing on failure, with libpng's own description of what went wrong
// in `error` when given. (No std::expected here: the fuzz build's clang 14 cannot
// compile one.)
std::optional<std::string> encode_png(const RgbaImage& image, const PngOptions& options = {},
                                      std::string* error = nullptr);

}  // namespace corvane
