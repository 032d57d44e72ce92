// The capture pipeline after its fixed waits (five grabs of a 1920 x 1080 screen,
// stitch, PNG, Base64) on a private Xvfb showing a screenshot-like picture, median
// of 10 runs. For reference in the same run: the grabs without MIT-SHM, and PNG at
// libpng's default settings and two other choices. Prints figures; no pass/fail.
#include <fmt/core.h>
#include <png.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture/screenshot.hpp"
#include "capture/stitch.hpp"
#include "core/xvfb.hpp"
#include "text/base64.hpp"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

// Kept even: the median below averages the two middle samples, t[4] and t[5] of 10.
constexpr int kRuns = 10;
constexpr std::uint16_t kWidth = 1920, kHeight = 1080;

// Calls run once untimed and then kRuns times, 11 calls in all, so run must be repeatable.
// Whatever it assigns to outer variables is left from the last call.
double median_ms(const std::function<void()>& run) {
  run();  // warm caches and one-time set-up
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    run();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return (t[kRuns / 2 - 1] + t[kRuns / 2]) / 2;
}

// A desktop-like picture: flat panels, lines of "text" (short dark runs on light
// ground), a gradient bar and a noisy photo, as BGRX rows for the server.
std::vector<std::uint8_t> desktop_picture() {
  // Four bytes a pixel, 8,294,400 in all. The vector starts zeroed and put writes three of the
  // four, so the padding byte stays 0.
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
  // A fixed seed gives the same words and noise on each start, so PNG sizes can be compared
  // between runs of the bench.
  std::mt19937 rng(7);
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The index is widened to size_t before multiplying. Pixel (2, 1) starts at byte (1920 + 2) *
    // 4 = 7688, with blue first.
    std::uint8_t* p = px.data() + (std::size_t{static_cast<unsigned>(y)} * kWidth + x) * 4;
    p[0] = b;
    p[1] = g;
    p[2] = r;
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The order of the tests decides the overlaps: the title bar spans the full width, the side
      // panel runs down to the bottom edge, and the gradient fills only what is right of it below
      // row 1000. Its red value goes from 37 at x = 280 to 254 at x = 1919.
      if (y < 40)
        put(x, y, 36, 39, 46);  // title bar
      else if (x < 280)
        put(x, y, 245, 246, 248);  // side panel
      else if (y > 1000)
        put(x, y, static_cast<std::uint8_t>(x * 255 / kWidth), 120, 200);  // gradient
      else
        put(x, y, 255, 255, 255);  // page
    }
  // Text: 14-pixel lines of words made of glyph-sized dark runs.
  std::uniform_int_distribution<int> word(3, 12), glyph(0, 1);
  // Rows start 22 pixels apart and glyphs are 12 high, leaving 10 blank rows between lines.
  for (int y = 70; y < 980; y += 22)
    for (int x = 300; x < 1500;) {
      int letters = word(rng);
      // A letter takes 8 columns, 6 of them drawable, and the step after the loop adds a blank
      // one. A three-letter word at x = 300 ends at 324 and the next starts at 332. The loop also
      // stops at 1500, which keeps text clear of the photo.
      for (int l = 0; l < letters && x < 1500; ++l, x += 8)
        for (int gy = 0; gy < 12; ++gy)
          for (int gx = 0; gx < 6; ++gx)
            if (glyph(rng) && (gx + gy) % 3) put(x + gx, y + gy, 30, 30, 30);
      x += 8;
    }
  // A 380 x 300 photo: smooth colour plus sensor noise.
  std::normal_distribution<double> noise(0, 6);
  for (int y = 80; y < 380; ++y)
    for (int x = 1520; x < 1900; ++x) {
      // Noise can push a value outside 0 to 255, and clamping before the cast keeps it from
      // becoming an unrelated colour.
      auto c = [&](double v) {
        return static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0.0, 255.0));
      };
      put(x, y, c(120 + 60 * std::sin(x / 40.0)), c(140 + 50 * std::cos(y / 30.0)),
          c(90 + (x + y) % 80));
    }
  return px;
}

bool paint_root(const std::string& display, const std::vector<std::uint8_t>& px) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) return false;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, s->root, 0, nullptr);
  for (std::uint16_t y = 0; y < kHeight; y += 32)
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, gc, kWidth, 32, 0,
                  static_cast<std::int16_t>(y), 0, 24, kWidth * 32 * 4,
                  px.data() + std::size_t{y} * kWidth * 4);
  // Asking for a reply forces a round trip: the server handles requests in order, so the picture
  // has been processed before the connection closes. The reply is heap memory owned by the caller,
  // hence the free.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return true;
}

std::vector<RgbaImage> grab_five(ScreenSource& source, const Monitor& m) {
  std::vector<RgbaImage> frames;
  for (int i = 0; i < kCaptureFrames; ++i) frames.push_back(*source.capture(m));
  return frames;
}

}  // namespace

int main() {
  auto picture = desktop_picture();
  const std::string geometry = fmt::format("{}x{}x24", kWidth, kHeight);
  // The second server has the extension switched off, so the same grabbing code can be timed
  // without shared memory. Depth 24 in the geometry matches the depth paint_root sends.
  corvane::testing::Xvfb shm_server(geometry), plain_server(geometry, {"-extension", "MIT-SHM"});
  if (shm_server.display().empty() || plain_server.display().empty() ||
      !paint_root(shm_server.display(), picture) || !paint_root(plain_server.display(), picture)) {
    fmt::print(stderr, "capture bench: Xvfb did not start\n");
    return 1;
  }
  auto source = open_x11_screen(shm_server.display().c_str());
  auto plain = open_x11_screen(plain_server.display().c_str());
  // One monitor description serves both sources, because the two servers are started with the same
  // geometry.
  Monitor m = source->monitors()->at(0);

  std::vector<RgbaImage> frames;
  RgbaImage stitched;
  std::string png, text;
  // The stages must run in this order: each leaves its last result in frames, stitched, png or
  // text, and the next one reads it. The plain grabs are discarded, so stitching uses the
  // shared-memory frames.
  double grab = median_ms([&] { frames = grab_five(*source, m); });
  double grab_plain = median_ms([&] { (void)grab_five(*plain, m); });
  double stitch = median_ms([&] { stitched = *stitch_vertically(frames); });
  double encode = median_ms([&] { png = *encode_png(stitched); });
  double base64 = median_ms([&] { text = corvane::text::encode_base64(png); });
  // Intermediate results are local here, so their allocation and release fall within the timed
  // span, and the total need not equal the sum of the stages.
  double total = median_ms([&] {
    auto f = grab_five(*source, m);
    auto s = stitch_vertically(f);
    auto p = encode_png(*s);
    text = corvane::text::encode_base64(*p);
  });

  fmt::print("capture pipeline, five {}x{} frames -> {}x{} PNG (median of {} runs)\n", kWidth,
             kHeight, stitched.width, stitched.height, kRuns);
  fmt::print("  five grabs (MIT-SHM)        {:8.1f} ms   without MIT-SHM {:8.1f} ms  ({:.1f}x)\n",
             grab, grab_plain, grab_plain / grab);
  fmt::print("  stitch                      {:8.1f} ms\n", stitch);
  fmt::print("  PNG, level 1, no filter     {:8.1f} ms   {:6.2f} MB\n", encode, static_cast<double>(png.size()) / 1e6);
  fmt::print("  Base64                      {:8.1f} ms   {:6.2f} MB of text\n", base64,
             static_cast<double>(text.size()) / 1e6);
  fmt::print("  whole pipeline              {:8.1f} ms   (budget 250 ms: {:.2f} of it)\n", total,
             total / 250);

  struct Variant {
    const char* name;
    PngOptions options;
  };
  const Variant variants[] = {
      {"libpng defaults (level 6, adaptive filters)", {6, PNG_ALL_FILTERS, -1}},
      {"level 1, Sub filter", {1, PNG_FILTER_SUB, -1}},
      {"level 1, no filter, run-length strategy", {1, PNG_FILTER_NONE, Z_RLE}},
  };
  fmt::print(
      "PNG encoder choices on the same image (reference: level 1, no filter, {:.1f} ms, {:.2f} "
      "MB)\n",
      encode, static_cast<double>(png.size()) / 1e6);
  // Every variant encodes the same stitched image. Ratios are against the pipeline's own encoding
  // above, so a time ratio over 1 is slower and a size ratio over 1 is larger.
  for (const auto& v : variants) {
    std::string out;
    double ms = median_ms([&] { out = *encode_png(stitched, v.options); });
    fmt::print("  {:<44} {:8.1f} ms ({:.2f}x)  {:6.2f} MB ({:.2f}x)\n", v.name, ms, ms / encode,
               static_cast<double>(out.size()) / 1e6, static_cast<double>(out.size()) / static_cast<double>(png.size()));
  }
  return 0;
}
