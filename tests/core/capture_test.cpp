/*
 * Tests the path from monitor frames to a base64 PNG, from the small steps up to the
 * capture_screen command. Stitching, PNG and base64 encoding are checked on their own, then
 * capture_monitor runs on FakeScreen, which plays the screen and records what it was asked for.
 * The CaptureCommand fixture puts the same fake behind the real command table and adds fake
 * windows, so hiding, capturing and showing can be checked together. Its bind() has to run before
 * a command is called. Frames from tagged_frame carry their number in the first channel and their
 * source row in the second, which lets a test tell where a stitched row came from.
 */
#include "commands/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "capture/screenshot.hpp"
#include "capture/stitch.hpp"
#include "commands/register.hpp"
#include "core/capture_image.hpp"
#include "core/fake_windows.hpp"
#include "text/base64.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Where output row `y` of a stitch of `heights` must come from: {frame, source row}.
std::pair<int, std::uint32_t> source_of(const std::vector<std::uint32_t>& heights,
                                        std::uint32_t y) {
  // The first frame is kept whole, so its rows map to themselves.
  if (y < heights[0]) return {0, y};
  y -= heights[0];
  for (std::size_t i = 1; i < heights.size(); ++i) {
    // From here y counts rows within frame i's kept part, whose first row is source row `overlap`.
    // With heights 10, 5, 12, output row 14 leaves y = 4 after the first frame and y = 0 after the
    // 4 kept rows of the second, so it is row 2 of the third frame.
    std::uint32_t overlap = heights[i] / 5;  // floor(h * 0.2) for the heights used here
    std::uint32_t kept = heights[i] - overlap;
    if (y < kept) return {static_cast<int>(i), y + overlap};
    y -= kept;
  }
  // The row lies past the end of the stitch. The caller asserts that the frame is not negative
  // before using it as an index.
  return {-1, 0};
}

TEST(StitchOverlap, IsAFifthRoundedDown) {
  // The last height is the largest 32-bit value, where a calculation such as h * 2 / 10 in 32 bits
  // would wrap before the division.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0},      {1, 0},      {4, 0},
      {5, 1},      {9, 1},      {10, 2},
      {1080, 216}, {1440, 288}, {4294967295u, 858993459u}};
  for (auto [height, overlap] : cases) EXPECT_EQ(stitch_overlap(height), overlap) << height;
}

struct StitchCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;  // width, height per frame
  std::uint32_t width, height;                                 // of the result
};

TEST(StitchVertically, SizesAndEveryPixel) {
  // Later frames add their height less the overlap: 1080 + 4 * (1080 - 216) = 4536. Below height 5
  // the overlap rounds down to nothing, so three one-row frames give three rows. The result is as
  // wide as the first frame.
  const std::vector<StitchCase> cases = {
      {"one frame is copied", {{3, 2}}, 3, 2},
      {"five full-HD frames",
       {{1920, 1080}, {1920, 1080}, {1920, 1080}, {1920, 1080}, {1920, 1080}},
       1920,
       4536},
      {"height 1: no overlap", {{2, 1}, {2, 1}, {2, 1}}, 2, 3},
      {"height 4: no overlap", {{2, 4}, {2, 4}}, 2, 8},
      {"height 5: one row", {{2, 5}, {2, 5}}, 2, 9},
      {"later frames of other heights", {{4, 10}, {4, 5}, {4, 12}}, 4, 10 + 4 + 10},
      {"narrower later frame leaves transparent black", {{4, 5}, {2, 5}, {3, 10}}, 4, 5 + 4 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RgbaImage> frames;
    std::vector<std::uint32_t> heights;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Tags start at 1, so a frame's tag cannot be confused with the zeros that fill uncovered
      // pixels.
      frames.push_back(
          tagged_frame(c.sizes[i].first, c.sizes[i].second, static_cast<std::uint8_t>(i + 1)));
      heights.push_back(c.sizes[i].second);
    }
    auto out = stitch_vertically(frames);
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ(out->width, c.width);
    ASSERT_EQ(out->height, c.height);
    // The size is asserted before the loops, because pixel() below reads at positions worked out
    // from width and height.
    ASSERT_EQ(out->pixels.size(), std::size_t{c.width} * c.height * 4);
    for (std::uint32_t y = 0; y < out->height; ++y) {
      auto [frame, row] = source_of(heights, y);
      ASSERT_GE(frame, 0);
      for (std::uint32_t x = 0; x < out->width; ++x) {
        const std::uint8_t* p = out->pixel(x, y);
        // Columns past a narrower frame's width must be zero in all four channels, alpha included.
        // With widths 4, 2, 3 that is columns 2 and 3 in output rows 5 to 8, and column 3 in rows
        // 9 to 16.
        if (x < c.sizes[frame].first) {
          const std::uint8_t* want = frames[frame].pixel(x, row);
          ASSERT_TRUE(std::equal(p, p + 4, want))
              << "x " << x << " y " << y << " frame " << frame << " row " << row;
        } else {
          ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << "x " << x << " y " << y;
        }
      }
    }
  }
}

TEST(StitchVertically, Errors) {
  auto none = stitch_vertically({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "No images to stitch");

  // The first two frames take 5 + 4 = 9 rows, so the third would start at row 9 with its 4 kept
  // rows, for a total of 13. It is 3 wide in an image of width 2, and the stitch is refused rather
  // than cropped.
  auto wider =
      stitch_vertically({tagged_frame(2, 5, 1), tagged_frame(2, 5, 2), tagged_frame(3, 5, 3)});
  ASSERT_FALSE(wider.has_value());
  EXPECT_EQ(wider.error(), "Stitch failed: a 3 x 4 view does not fit at (0, 9) in a 2 x 13 image");
}

TEST(EncodePng, RoundTripsEveryChannel) {
  RgbaImage image = RgbaImage::zeroed(3, 2);
  // The third pixel is blue with alpha 0 and the fourth has small values in every channel. Both
  // come back unchanged only if colours are neither premultiplied by alpha nor cleared where alpha
  // is 0.
  const std::uint8_t px[] = {255, 0, 0, 255, 0,   255, 0,   128, 0, 0, 255, 0,
                             1,   2, 3, 4,   250, 251, 252, 253, 0, 0, 0,   255};
  std::copy(std::begin(px), std::end(px), image.pixels.begin());
  for (PngOptions options : {PngOptions{}, PngOptions{6, 0xf8, -1}}) {
    std::string error;
    auto png = encode_png(image, options, &error);
    ASSERT_TRUE(png.has_value()) << error;
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes. Within them, the chunk's
    // length and type, the width and the height take 4 bytes each after the signature, which puts
    // the bit depth at 8 + 16 = 24 and the colour type at 25.
    ASSERT_GT(png->size(), 33u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(static_cast<unsigned char>((*png)[24]), 8);  // bit depth
    EXPECT_EQ(static_cast<unsigned char>((*png)[25]), 6);  // colour type RGBA
    RgbaImage back = decode_png(*png);
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.pixels, image.pixels);
  }
  // Without alpha the file is RGB and reads back opaque.
  PngOptions rgb = kCompactPng;
  rgb.keep_alpha = false;
  auto opaque = encode_png(image, rgb);
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(static_cast<unsigned char>((*opaque)[25]), 2);  // colour type RGB
  RgbaImage back = decode_png(*opaque);
  ASSERT_EQ(back.pixels.size(), image.pixels.size());
  // Each fourth byte is alpha and reads back as 255, even where the source had 0. The colours must
  // equal the source exactly, so alpha is dropped and not blended in.
  for (std::size_t i = 0; i < back.pixels.size(); ++i)
    EXPECT_EQ(back.pixels[i], i % 4 == 3 ? 255 : image.pixels[i]) << i;

  std::string error;
  EXPECT_FALSE(encode_png(RgbaImage::zeroed(0, 0), {}, &error).has_value());
  EXPECT_EQ(error, "a 0 x 0 image cannot be a PNG");
}

TEST(EncodeBase64, StandardAlphabetWithPadding) {
  // The bytes fb ff bf split into the 6-bit values 62, 63, 62, 63, which covers the two symbols
  // where base64 alphabets differ. Inputs with special bytes pass an explicit length, because a
  // plain literal would end at the first zero byte.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {std::string("\xfb\xff\xbf", 3), "+/+/"},
                                                       {std::string("\0\0", 2), "AAA="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(text::encode_base64(in), out);
}

// A screen whose frames are tagged by their number, with failures on request.
class FakeScreen : public ScreenSource {
 public:
  // Both monitors are 10 rows high, so the overlap is 2 rows and a later frame adds 8. Their
  // widths differ, which shows in the result which one was captured.
  std::vector<Monitor> list = {{0, 0, 8, 10}, {8, 0, 6, 10}};
  std::string list_error;
  // Capture numbers start at 1, so -1 here and 0 in widen_at match no capture.
  int fail_at = -1;            // capture number that fails
  std::uint32_t widen_at = 0;  // capture number (from 1) that comes back wider
  bool throw_on_capture = false;
  FakeWindows* windows = nullptr;  // to see what was on screen during the capture
  std::vector<Monitor> captured;
  std::vector<std::chrono::steady_clock::time_point> times;
  // Stays set once a window was visible during a capture; later captures cannot clear it.
  bool any_window_visible = false;

  std::expected<std::vector<Monitor>, std::string> monitors() override {
    if (!list_error.empty()) return std::unexpected(list_error);
    return list;
  }
  std::expected<RgbaImage, std::string> capture(const Monitor& m) override {
    // Thrown before anything is recorded, to imitate a capture that dies instead of returning an
    // error.
    if (throw_on_capture) throw std::runtime_error("the X connection broke");
    // Recorded before the failure check, so a failing capture counts too: fail_at = 3 leaves three
    // entries.
    captured.push_back(m);
    times.push_back(std::chrono::steady_clock::now());
    if (windows)
      for (const auto& [_, shown] : windows->visible) any_window_visible |= shown;
    if (static_cast<int>(captured.size()) == fail_at)
      return std::unexpected("the server went away");
    std::uint32_t width = m.width + (captured.size() == widen_at ? 1 : 0);
    return tagged_frame(width, m.height, static_cast<std::uint8_t>(captured.size()));
  }
};

TEST(CaptureMonitor, FiveFramesApartStitchedIntoOnePng) {
  FakeScreen screen;
  auto text = capture_monitor(screen, 1, 30ms);
  ASSERT_TRUE(text.has_value()) << text.error();
  ASSERT_EQ(screen.captured.size(), 5u);
  for (const auto& m : screen.captured) EXPECT_EQ(m.x, 8);  // the second monitor every time
  // Four gaps between five captures. Only a lower bound is checked, since a loaded machine may
  // sleep longer.
  for (std::size_t i = 1; i < screen.times.size(); ++i)
    EXPECT_GE(screen.times[i] - screen.times[i - 1], 30ms);

  RgbaImage image = decode_png(base64_decode(*text));
  ASSERT_EQ(image.width, 6u);
  ASSERT_EQ(image.height, 10u + 4 * 8);
  // Row 10 is frame 2's row 2 (its top fifth is cut); the last row is frame 5's last.
  EXPECT_EQ(image.pixel(0, 9)[0], 1);
  EXPECT_EQ(image.pixel(0, 10)[0], 2);
  EXPECT_EQ(image.pixel(0, 10)[1], 2);
  // Output row 41 is 31 rows past the first frame, and 31 = 3 * 8 + 7. That is kept row 7 of frame
  // 5, or its source row 7 + 2 = 9.
  EXPECT_EQ(image.pixel(5, 41)[0], 5);
  EXPECT_EQ(image.pixel(5, 41)[1], 9);
}

TEST(CaptureMonitor, FailureTexts) {
  {
    FakeScreen screen;
    screen.list_error = "RandR did not answer";
    auto r = capture_monitor(screen, 0, 0ms);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Failed to list monitors: RandR did not answer");
  }
  {
    FakeScreen screen;
    auto r = capture_monitor(screen, 3, 0ms);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Monitor 3 not found. 2 monitors available.");
    // The index is checked before a frame is taken.
    EXPECT_TRUE(screen.captured.empty());
    // Index 2 equals the number of monitors and is the first one out of range.
    EXPECT_EQ(capture_monitor(screen, 2, 0ms).error(),
              "Monitor 2 not found. 2 monitors available.");
  }
  {
    FakeScreen screen;
    screen.fail_at = 3;
    auto r = capture_monitor(screen, 0, 0ms);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Capture failed: the server went away");
    EXPECT_EQ(screen.captured.size(), 3u);  // nothing retried, nothing after
  }
  {
    FakeScreen screen;
    screen.widen_at = 4;
    // All frames but the fourth are 8 wide; that one is 9, and its 8 kept rows make the 9 x 8 view
    // of the message.
    auto r = capture_monitor(screen, 0, 0ms);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Stitch failed: a 9 x 8 view does not fit")) << r.error();
  }
}

// Member order matters: app takes its settings path from dir, and board is built on state, app and
// runtime, so those are constructed first and destroyed last.
struct CaptureCommand : ::testing::Test {
  TempDir dir;
  AppState state;
  WindowedApp app{dir.path() / "settings.json"};
  Runtime runtime;
  Switchboard board{state, app, runtime};
  FakeScreen screen;

  // Registers the whole command table first, because replace_body swaps the body of a command
  // already on the board. The first timing value is the wait between hiding the windows and the
  // first capture; zeros keep the other tests quick.
  void bind(CaptureTiming timing = {0ms, 0ms}) {
    ASSERT_TRUE(register_commands(board));
    board.replace_body(
        "capture_screen",
        capture_screen_body(
            [this] {
              // The test keeps the screen; the command gets a forwarding handle.
              struct Forward : ScreenSource {
                FakeScreen* s;
                explicit Forward(FakeScreen* f) : s(f) {}
                std::expected<std::vector<Monitor>, std::string> monitors() override {
                  return s->monitors();
                }
                std::expected<RgbaImage, std::string> capture(const Monitor& m) override {
                  return s->capture(m);
                }
              };
              // The command owns the handle it gets, while the frames and records stay in the
              // fixture. A test can therefore assign a new FakeScreen to `screen` without binding
              // again, as its address does not change.
              return std::make_unique<Forward>(&screen);
            },
            timing));
    screen.windows = &app.fake_windows;
  }
};

TEST_F(CaptureCommand, HidesBothWindowsAndShowsThemAgain) {
  app.fake_windows.visible = {{"main", true}, {"overlay", false}};
  bind({20ms, 0ms});
  auto started = std::chrono::steady_clock::now();
  auto r = board.call("capture_screen", {{"monitorIndex", 0}});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->is_string());
  EXPECT_EQ(decode_png(base64_decode(r->get<std::string>())).height, 10u + 4 * 8);
  // The clock is read before the call, so the difference includes the wait after hiding.
  EXPECT_GE(screen.times.front() - started, 20ms);
  // Judged at the moment of each capture, which a check of the windows after the call could not
  // do.
  EXPECT_FALSE(screen.any_window_visible);
  EXPECT_EQ(app.fake_windows.log,
            (std::vector<std::string>{"hide:main", "hide:overlay", "show:main", "focus:main",
                                      "show:overlay"}));
  // An overlay hidden before the capture is visible after it.
  EXPECT_TRUE(app.fake_windows.visible.at("overlay"));
  EXPECT_TRUE(app.fake_windows.visible.at("main"));
}

TEST_F(CaptureCommand, WindowsComeBackAfterEveryFailure) {
  struct Case {
    const char* name;
    int index;
    std::function<void(FakeScreen&)> setup;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"monitor index", 3, [](FakeScreen&) {}, "Monitor 3 not found. 2 monitors available."},
      {"listing", 0, [](FakeScreen& s) { s.list_error = "no screen"; },
       "Failed to list monitors: no screen"},
      {"capture", 0, [](FakeScreen& s) { s.fail_at = 1; }, "Capture failed: the server went away"},
      {"worker died", 0, [](FakeScreen& s) { s.throw_on_capture = true; },
       "Task failed: the X connection broke"},
  };
  // Bound once for all cases; each case then resets the windows, the log and the screen that the
  // command looks at.
  bind();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.fake_windows.visible = {{"main", true}, {"overlay", true}};
    app.fake_windows.log.clear();
    screen = FakeScreen();
    // The assignment above also cleared this pointer, so it has to be set again.
    screen.windows = &app.fake_windows;
    c.setup(screen);
    auto r = board.call("capture_screen", {{"monitorIndex", c.index}});
    ASSERT_FALSE(r.has_value());
    // The exception from the last case must arrive as an ordinary error text, with the windows
    // shown again, and not leave the call.
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(app.fake_windows.visible.at("main"));
    EXPECT_TRUE(app.fake_windows.visible.at("overlay"));
  }
}

TEST_F(CaptureCommand, OnlyTheOverlayOrAFailedHideStillCaptures) {
  bind();
  app.fake_windows.visible = {{"overlay", true}};
  auto r = board.call("capture_screen", {{"monitorIndex", 0}});
  ASSERT_TRUE(r.has_value()) << r.error();
  // Without a main window there is no attempt to hide, show or focus it.
  EXPECT_EQ(app.fake_windows.log, (std::vector<std::string>{"hide:overlay", "show:overlay"}));

  app.fake_windows.visible = {{"main", true}};
  // The log holds attempts, so both failing steps still appear in it. Neither failure stops the
  // capture or the steps that follow.
  app.fake_windows.failing = {"hide:main", "focus:main"};
  app.fake_windows.log.clear();
  r = board.call("capture_screen", {{"monitorIndex", 0}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(app.fake_windows.log,
            (std::vector<std::string>{"hide:main", "show:main", "focus:main"}));
}

}  // namespace
}  // namespace corvane::testing
