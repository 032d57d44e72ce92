// The screenshot of one monitor: five frames half a second apart, stitched, PNG,
// then Base64 text. The windows are the caller's business.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "capture/screen.hpp"

namespace corvane {

inline constexpr int kCaptureFrames = 5;

// Lists the monitors, captures the chosen one five times `between` apart,
// stitches, encodes PNG and Base64. The error is the user-facing text.
std::expected<std::string, std::string> capture_monitor(ScreenSource& source,
                                                        std::uint64_t monitor_index,
                                                        std::chrono::milliseconds between);

}  // namespace corvane
