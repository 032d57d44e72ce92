// The X11 capture facility against a real X server (Xvfb) with a known picture
// drawn on its root window.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

#include "capture/screenshot.hpp"
#include "core/capture_image.hpp"
#include "core/xvfb.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// The drawn picture: red follows x, green follows y, blue mixes both.
std::array<std::uint8_t, 3> pattern(std::uint32_t x, std::uint32_t y) {
  // The casts keep the low 8 bits, so the pattern repeats on screens wider than 256. Pixel (300,
  // 100) has red 300 - 256 = 44, green 100 and blue 1600 mod 256 = 64.
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
          static_cast<std::uint8_t>(x * 3 + y * 7)};
}

// The test's own client connection, separate from the one the capture code opens. `screen` points
// into the connection's setup data and is valid as long as the connection is open.
struct Connection {
  xcb_connection_t* c;
  xcb_screen_t* screen;
  explicit Connection(const std::string& display) {
    // xcb_connect returns an object even when it fails, so failure has to be asked for. `screen`
    // is then null, which the tests check before they draw.
    c = xcb_connect(display.c_str(), nullptr);
    screen =
        xcb_connection_has_error(c) ? nullptr : xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  }
  // A connection in the error state still has to be released this way.
  ~Connection() { xcb_disconnect(c); }

  // Puts `bytes` (rows of `stride`) on the root window in strips that fit a request.
  void put(std::uint16_t w, std::uint16_t h, std::size_t stride,
           const std::vector<std::uint8_t>& bytes) {
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    // The limit is given in units of 4 bytes. The 64 bytes taken off leave room for the request's
    // header.
    std::size_t max_bytes = xcb_get_maximum_request_length(c) * 4 - 64;
    // At least one row, or the loop below would not advance. With a limit of 65535 units and a
    // stride of 1280 this is 262076 / 1280 = 204 rows.
    std::uint16_t rows = static_cast<std::uint16_t>(std::max<std::size_t>(1, max_bytes / stride));
    for (std::uint16_t y = 0; y < h; y += rows) {
      std::uint16_t n = std::min<std::uint16_t>(rows, h - y);
      // The destination row and the data pointer move by the same y, so strips join without a gap.
      // The last one may be shorter than `rows`.
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, w, n, 0,
                    static_cast<std::int16_t>(y), 0, screen->root_depth,
                    static_cast<std::uint32_t>(n * stride), bytes.data() + y * stride);
    }
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: all drawn
  }

  void draw_pattern() {
    std::uint16_t w = screen->width_in_pixels, h = screen->height_in_pixels;
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        auto [r, g, b] = pattern(x, y);
        std::uint8_t* p = bytes.data() + (std::size_t{y} * w + x) * 4;
        p[0] = b;  // the server's memory order for depth 24: B, G, R, X
        p[1] = g;
        p[2] = r;
        p[3] = 0;
      }
    put(w, h, std::size_t{w} * 4, bytes);
  }
};

// RandR SetMonitor written out by hand: the generated xcb_randr_set_monitor sends a
// request longer than the server accepts, which closes the connection.
xcb_void_cookie_t set_monitor(xcb_connection_t* c, xcb_window_t root,
                              xcb_randr_monitor_info_t* info) {
  // The 4 counts the iovec entries sent: two blocks, each followed by its padding. The final 1
  // marks a request without a reply.
  static const xcb_protocol_request_t request = {4, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
  xcb_randr_set_monitor_request_t head{};
  head.window = root;
  // xcb_send_request uses the two entries before the pointer it is given, so the data starts at
  // index 2 and the first two are left for it.
  iovec parts[6];
  parts[2] = {&head, sizeof head};
  // Both blocks are a multiple of 4 bytes long, so the padding entries stay empty.
  parts[3] = {nullptr, 0};
  parts[4] = {info, sizeof *info};
  parts[5] = {nullptr, 0};
  // The checked form keeps a refusal for xcb_request_check, where the caller waits for it, instead
  // of putting it in the event queue.
  return {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
}

void expect_pattern(const RgbaImage& image, std::int32_t left, std::int32_t top,
                    std::uint32_t rows) {
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // The offsets turn image positions into root window positions. On a monitor at (200, 20),
      // pixel (0, 0) must show pattern(200, 20), which is 200, 20 and 740 mod 256 = 228.
      auto want = pattern(x + left, y + top);
      const std::uint8_t* p = image.pixel(x, y);
      ASSERT_TRUE(p[0] == want[0] && p[1] == want[1] && p[2] == want[2] && p[3] == 255)
          << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1]) << ","
          << int(p[2]) << "," << int(p[3]);
    }
}

TEST(X11Capture, KnownPatternThroughSharedMemoryAndPlainRequests) {
  // The second round starts the server without the MIT-SHM extension, so the capture has to work
  // without shared memory and give the same picture.
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "MIT-SHM" : "GetImage");
    Xvfb server("320x200x24", shm ? std::vector<std::string>{}
                                  : std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Connection x(server.display());
    ASSERT_TRUE(x.screen);
    // Drawn and confirmed by a round trip before the capture connection opens, so the first frame
    // already shows it.
    x.draw_pattern();

    auto source = open_x11_screen(server.display().c_str());
    auto monitors = source->monitors();
    ASSERT_TRUE(monitors.has_value()) << monitors.error();
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_EQ((*monitors)[0].width, 320u);
    EXPECT_EQ((*monitors)[0].height, 200u);
    auto frame = source->capture((*monitors)[0]);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    ASSERT_EQ(frame->width, 320u);
    ASSERT_EQ(frame->height, 200u);
    expect_pattern(*frame, 0, 0, 200);

    // The whole pipeline: five frames, each later one without its top 40 rows.
    auto text = capture_monitor(*source, 0, 1ms);
    ASSERT_TRUE(text.has_value()) << text.error();
    RgbaImage image = decode_png(base64_decode(*text));
    ASSERT_EQ(image.width, 320u);
    // The overlap of 200 rows is 40, so each of the four later frames adds 160.
    ASSERT_EQ(image.height, 200u + 4 * 160);
    expect_pattern(image, 0, 0, 200);
    for (std::uint32_t y = 200; y < image.height; ++y) {
      // Row 359 maps to source row 40 + 159 = 199, the end of the second frame, and row 360 starts
      // again at 40 with the third.
      std::uint32_t source_row = 40 + (y - 200) % 160;
      // One column is enough here because rows are what the stitch moves. Red follows x alone and
      // would not show a wrong row, so green and blue are compared.
      auto want = pattern(7, source_row);
      ASSERT_EQ(image.pixel(7, y)[1], want[1]) << "row " << y;
      ASSERT_EQ(image.pixel(7, y)[2], want[2]) << "row " << y;
    }

    auto missing = capture_monitor(*source, 3, 1ms);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Monitor 3 not found. 1 monitors available.");
  }
}

TEST(X11Capture, MonitorsInRandrOrderAtTheirOffsets) {
  Xvfb server("320x200x24");
  ASSERT_FALSE(server.display().empty());
  Connection x(server.display());
  ASSERT_TRUE(x.screen);
  x.draw_pattern();
  // Two side-by-side monitors of 200 and 120 columns.
  const std::pair<const char*, std::array<std::int16_t, 4>> defs[] = {
      {"LEFT", {0, 0, 200, 200}}, {"RIGHT", {200, 20, 120, 150}}};
  for (const auto& [name, g] : defs) {
    // RandR names monitors by atom. The 0 asks the server to create the atom if it does not exist
    // yet.
    auto* atom = xcb_intern_atom_reply(
        x.c, xcb_intern_atom(x.c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    ASSERT_TRUE(atom);
    // Zeroed, so the output count is 0 and no output list has to follow the structure in the
    // request.
    xcb_randr_monitor_info_t info{};
    info.name = atom->atom;
    info.x = g[0];
    info.y = g[1];
    info.width = static_cast<std::uint16_t>(g[2]);
    info.height = static_cast<std::uint16_t>(g[3]);
    free(atom);
    // Waits for the server's verdict, so the monitor exists before the capture code lists them.
    xcb_generic_error_t* error = xcb_request_check(x.c, set_monitor(x.c, x.screen->root, &info));
    ASSERT_EQ(error, nullptr) << "RandR refused the monitor " << name;
  }
  auto source = open_x11_screen(server.display().c_str());
  auto monitors = source->monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  std::vector<std::pair<std::int32_t, std::uint32_t>> seen;
  for (const auto& m : *monitors) {
    seen.emplace_back(m.x, m.width);
    auto frame = source->capture(m);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    ASSERT_EQ(frame->width, m.width);
    ASSERT_EQ(frame->height, m.height);
    // RIGHT starts at (200, 20), so a capture that ignored either offset would show the wrong part
    // of the pattern.
    expect_pattern(*frame, m.x, m.y, m.height);
  }
  // RandR's own order: the monitors set by a client, then the one of the output.
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, 200}, {200, 120}, {0, 320}}));

  auto text = capture_monitor(*source, 1, 1ms);
  ASSERT_TRUE(text.has_value()) << text.error();
  RgbaImage image = decode_png(base64_decode(*text));
  ASSERT_EQ(image.width, 120u);
  // The overlap of 150 rows is 30, which leaves 120 for each later frame.
  ASSERT_EQ(image.height, 150u + 4 * 120);
  expect_pattern(image, 200, 20, 150);
  EXPECT_EQ(capture_monitor(*source, 3, 1ms).error(), "Monitor 3 not found. 3 monitors available.");
}

TEST(X11Capture, SixteenBitScreenKeepsColourOrder) {
  Xvfb server("64x32x16");
  ASSERT_FALSE(server.display().empty());
  Connection x(server.display());
  ASSERT_TRUE(x.screen);
  ASSERT_EQ(x.screen->root_depth, 16);
  // Four stripes in 5-6-5 pixels: red, green, blue, white.
  const std::uint16_t colours[] = {0xf800, 0x07e0, 0x001f, 0xffff};
  std::vector<std::uint8_t> bytes(64 * 32 * 2);
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x0 = 0; x0 < 64; ++x0) {
      std::uint16_t v = colours[x0 / 16];
      // Low byte first, as the server stores 16-bit pixels here: green 0x07e0 becomes e0 07.
      bytes[(y * 64 + x0) * 2] = static_cast<std::uint8_t>(v & 0xff);
      bytes[(y * 64 + x0) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  // A row is 64 * 2 = 128 bytes, already a multiple of 4, so it needs no padding.
  x.put(64, 32, 128, bytes);
  auto source = open_x11_screen(server.display().c_str());
  auto monitors = source->monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  auto frame = source->capture((*monitors)[0]);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  // Full 5-bit and 6-bit fields must widen to 255. Shifting alone would turn a 5-bit 31 into 248.
  const std::array<std::uint8_t, 4> want[] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  for (int stripe = 0; stripe < 4; ++stripe) {
    // Samples column 5 of each 16-pixel stripe, away from the edges.
    const std::uint8_t* p = frame->pixel(stripe * 16 + 5, 9);
    EXPECT_TRUE(std::equal(p, p + 4, want[stripe].begin()))
        << "stripe " << stripe << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ","
        << int(p[3]);
  }
}

TEST(X11Capture, NoDisplayIsAListingFailure) {
  // Opening still returns a usable object; the failed connection shows up when monitors are
  // listed, so it takes the same error path as other listing failures.
  auto source = open_x11_screen(":4049");
  auto r = capture_monitor(*source, 0, 1ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to list monitors: cannot open the X11 display :4049");
}

}  // namespace
}  // namespace corvane::testing
