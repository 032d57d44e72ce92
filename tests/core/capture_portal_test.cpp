// Screen capture through the desktop portal, as in a Wayland session: a fake
// Screenshot service on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/screenshot.hpp"
#include "core/capture_image.hpp"
#include "core/testkit.hpp"
#include "fakes/fake_screenshot_portal.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  static std::string address() { return g_getenv("DBUS_SESSION_BUS_ADDRESS"); }

 private:
  GTestDBus* bus_ = nullptr;
};

[[maybe_unused]] auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

void expect_red_then_blue(const RgbaImage& image, std::uint32_t rows) {
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      bool left = x < FakeScreenshotPortal::kWidth / 2;
      ASSERT_TRUE(p[0] == (left ? 255 : 0) && p[1] == 0 && p[2] == (left ? 0 : 255) && p[3] == 255)
          << x << "," << y;
    }
}

TEST(PortalCapture, TakesThePictureAndLeavesNoFileBehind) {
  TempDir dir;
  FakeScreenshotPortal portal(PrivateBus::address(), dir.path());
  ASSERT_TRUE(portal.ready());
  auto source = open_portal_screen("no X11 here");
  auto monitors = source->monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  ASSERT_EQ(monitors->size(), 1u);

  auto frame = source->capture((*monitors)[0]);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  ASSERT_EQ(frame->width, 40u);
  ASSERT_EQ(frame->height, 30u);
  expect_red_then_blue(*frame, 30);

  auto text = capture_monitor(*source, 0, 1ms);
  ASSERT_TRUE(text.has_value()) << text.error();
  RgbaImage image = decode_png(base64_decode(*text));
  EXPECT_EQ(image.width, 40u);
  EXPECT_EQ(image.height, 30u + 4 * 24);
  expect_red_then_blue(image, image.height);

  auto requests = portal.requests();
  ASSERT_EQ(requests.size(), 6u);
  for (const auto& r : requests) {
    EXPECT_FALSE(r.interactive);
    EXPECT_FALSE(r.handle_token.empty());
    EXPECT_FALSE(std::filesystem::exists(r.file)) << r.file;
  }
  EXPECT_NE(requests[0].handle_token, requests[1].handle_token);
  EXPECT_EQ(capture_monitor(*source, 1, 1ms).error(), "Monitor 1 not found. 1 monitors available.");
}

TEST(PortalCapture, RefusalIsACaptureFailure) {
  TempDir dir;
  FakeScreenshotPortal portal(PrivateBus::address(), dir.path());
  ASSERT_TRUE(portal.ready());
  portal.response = 1;
  auto source = open_portal_screen("no X11 here");
  EXPECT_EQ(capture_monitor(*source, 0, 1ms).error(),
            "Capture failed: the screenshot was not allowed");
  portal.response = 2;
  EXPECT_EQ(capture_monitor(*source, 0, 1ms).error(),
            "Capture failed: the desktop portal could not take the screenshot");
  EXPECT_EQ(portal.requests().size(), 2u);  // nothing retried
}

TEST(PortalCapture, WithoutDisplayOrPortalTheListingFailsClearly) {
  const char* display = g_getenv("DISPLAY");
  std::string saved = display ? display : "";
  g_unsetenv("DISPLAY");
  auto source = open_screen_source();
  auto r = capture_monitor(*source, 0, 1ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with(
      "Failed to list monitors: cannot open an X11 display (DISPLAY is not set), and "
      "the desktop portal's screenshot service did not answer: "))
      << r.error();
  EXPECT_NE(r.error().find("org.freedesktop.portal.Desktop"), std::string::npos) << r.error();

  // The same machine with a portal: the capture goes through it.
  TempDir dir;
  FakeScreenshotPortal portal(PrivateBus::address(), dir.path());
  ASSERT_TRUE(portal.ready());
  auto text = capture_monitor(*open_screen_source(), 0, 1ms);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(decode_png(base64_decode(*text)).width, 40u);
  if (!saved.empty()) g_setenv("DISPLAY", saved.c_str(), TRUE);
}

}  // namespace
}  // namespace corvane::testing
