/*
 * Joins frames into one tall image by fixed arithmetic; the pixels are never compared to find
 * where frames really match. `stitch_vertically` first adds up the final height, then allocates
 * once and copies each frame below the last. Both passes take the cut from `stitch_overlap`, and
 * they must go on agreeing, or the copied rows would no longer fill the image exactly.
 */
#include "capture/stitch.hpp"

#include <fmt/core.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

// Rounds down, so a frame under five rows loses nothing: 4 rows give 0, 5 give 1, 1080 give 216.
std::uint32_t stitch_overlap(std::uint32_t height) {
  double overlap = std::floor(static_cast<double>(height) * 0.2);
  if (!(overlap > 0)) return 0;
  if (overlap >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(overlap);
}

namespace {

// Copies rows [from_row, from_row + rows) of `src` into `dst` at (0, at_row).
std::expected<void, std::string> copy_rows(const RgbaImage& src, std::uint32_t from_row,
                                           std::uint32_t rows, RgbaImage& dst,
                                           std::uint64_t at_row) {
  // Checked before any byte is written. A narrower source is accepted and leaves the right side of
  // its rows as they were.
  if (src.width > dst.width || at_row + rows > dst.height)
    return std::unexpected(fmt::format("a {} x {} view does not fit at (0, {}) in a {} x {} image",
                                       src.width, rows, at_row, dst.width, dst.height));
  const std::size_t src_stride = static_cast<std::size_t>(src.width) * 4;
  const std::size_t dst_stride = static_cast<std::size_t>(dst.width) * 4;
  for (std::uint32_t r = 0; r < rows; ++r)
    std::memcpy(dst.pixels.data() + (at_row + r) * dst_stride,
                src.pixels.data() + (from_row + r) * src_stride, src_stride);
  return {};
}

}  // namespace

std::expected<RgbaImage, std::string> stitch_vertically(const std::vector<RgbaImage>& frames) {
  if (frames.empty()) return std::unexpected("No images to stitch");
  for (const auto& f : frames)
    if (!f.well_formed())
      return std::unexpected("Stitch failed: a frame's pixels do not match its size");
  if (frames.size() == 1) return frames.front();

  // The first frame fixes the width. Heights are summed in 64 bits so the total cannot wrap before
  // the limit is tested: five frames of 1080 rows give 1080 + 4 * 864 = 4536.
  const std::uint32_t width = frames.front().width;
  std::uint64_t height = frames.front().height;
  for (std::size_t i = 1; i < frames.size(); ++i)
    height += frames[i].height - stitch_overlap(frames[i].height);
  // The height test comes first and so keeps the product within 64 bits. Dividing by 8 leaves room
  // for the four bytes of each pixel.
  if (height > std::numeric_limits<std::uint32_t>::max() ||
      static_cast<std::uint64_t>(width) * height > std::numeric_limits<std::size_t>::max() / 8)
    return std::unexpected(
        fmt::format("Stitch failed: a {} x {} image is too large", width, height));

  RgbaImage out = RgbaImage::zeroed(width, static_cast<std::uint32_t>(height));
  if (auto r = copy_rows(frames.front(), 0, frames.front().height, out, 0); !r)
    return std::unexpected("Stitch failed: " + r.error());
  std::uint64_t y = frames.front().height;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const RgbaImage& f = frames[i];
    std::uint32_t overlap = stitch_overlap(f.height);
    if (auto r = copy_rows(f, overlap, f.height - overlap, out, y); !r)
      return std::unexpected("Stitch failed: " + r.error());
    y += f.height - overlap;
  }
  return out;
}

}  // namespace corvane
