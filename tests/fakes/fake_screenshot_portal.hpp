// A stand-in for the desktop portal's Screenshot service (org.freedesktop.portal.
// Screenshot) on a private session bus: it answers each request with a picture it
// writes to a folder, the way the real portal does, or with a refusal.
#pragma once
#include <gio/gio.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

class FakeScreenshotPortal {
 public:
  // Serves on the bus at `bus_address` until destroyed; pictures go to `folder`.
  FakeScreenshotPortal(const std::string& bus_address, std::filesystem::path folder);
  ~FakeScreenshotPortal();
  FakeScreenshotPortal(const FakeScreenshotPortal&) = delete;
  FakeScreenshotPortal& operator=(const FakeScreenshotPortal&) = delete;

  bool ready() const { return ready_; }
  // 0 success, 1 refused by the user, 2 other failure.
  std::atomic<unsigned> response{0};

  struct Request {
    std::string handle_token;
    bool interactive = true;
    std::string file;  // the picture written for it
  };
  std::vector<Request> requests();

  // Each picture is 40 x 30: the left half red, the right half blue, opaque.
  static constexpr int kWidth = 40;
  static constexpr int kHeight = 30;

 private:
  void serve(std::string address);
  static void on_call(GDBusConnection* connection, const char* sender, const char* path,
                      const char* interface, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, void* self);

  std::filesystem::path folder_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::atomic<bool> ready_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace corvane::testing
