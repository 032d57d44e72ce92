/*
 * Drives a ScreenSource through a complete screenshot and returns it as Base64 text of a PNG.
 * Control runs straight down: list the monitors, check the index, take the frames with a pause
 * between them, stitch, encode. The first step that fails ends the run with its error, and frames
 * already taken are dropped.
 */
#include "capture/screenshot.hpp"

#include <fmt/core.h>

#include <thread>
#include <vector>

#include "capture/stitch.hpp"
#include "text/base64.hpp"

namespace corvane {

std::expected<std::string, std::string> capture_monitor(ScreenSource& source,
                                                        std::uint64_t monitor_index,
                                                        std::chrono::milliseconds between) {
  auto monitors = source.monitors();
  if (!monitors)
    return std::unexpected(fmt::format("Failed to list monitors: {}", monitors.error()));
  // The index counts from zero: with one monitor, index 1 is already refused.
  if (monitor_index >= monitors->size())
    return std::unexpected(fmt::format("Monitor {} not found. {} monitors available.",
                                       monitor_index, monitors->size()));
  const Monitor& monitor = (*monitors)[monitor_index];

  std::vector<RgbaImage> frames;
  frames.reserve(kCaptureFrames);
  for (int i = 0; i < kCaptureFrames; ++i) {
    // No pause before the first frame, so five frames mean four pauses: at 500 ms the loop takes
    // at least two seconds.
    if (i > 0) std::this_thread::sleep_for(between);
    auto frame = source.capture(monitor);
    if (!frame) return std::unexpected(fmt::format("Capture failed: {}", frame.error()));
    frames.push_back(std::move(*frame));
  }
  auto stitched = stitch_vertically(frames);
  if (!stitched) return std::unexpected(stitched.error());
  // Frees the raw frames before encoding; five of 1920 x 1080 at four bytes per pixel hold about
  // 41 MB.
  frames.clear();
  frames.shrink_to_fit();
  std::string error;
  auto png = encode_png(*stitched, {}, &error);
  if (!png) return std::unexpected(fmt::format("Failed to encode image: {}", error));
  return text::encode_base64(*png);
}

}  // namespace corvane
