// stitch_vertically: several frames of one monitor joined into one tall picture.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "documents/image.hpp"

namespace corvane {

// Rows cut from the top of every frame after the first: floor(height * 0.2).
std::uint32_t stitch_overlap(std::uint32_t height);

// The first frame whole, then each later frame without its overlap, top to bottom;
// uncovered pixels stay transparent black. "No images to stitch" for no frames,
// "Stitch failed: {}" when a later frame is wider than the first.
std::expected<RgbaImage, std::string> stitch_vertically(const std::vector<RgbaImage>& frames);

}  // namespace corvane
