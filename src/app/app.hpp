// What a command may use of the application beyond AppState: the store file, the
// secret service, events to every window, the windows, work on the GTK thread and
// which files the user chose. The desktop host implements both interfaces (in
// src/host); tests use small stand-ins.
#pragma once
#include <expected>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "app/secrets.hpp"
#include "app/store.hpp"

namespace corvane {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kOverlayWindow = "overlay";

// The application's windows as commands see them: look-ups by label, the overlay's
// creation, and the visibility requests. Every call runs on the GTK thread (reach
// it with App::run_on_main); a failure is the host's own description.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool exists(const std::string& label) = 0;
  // Creates the "overlay" window, shown and focused.
  virtual std::expected<void, std::string> create_overlay() = 0;
  virtual std::expected<bool, std::string> is_visible(const std::string& label) = 0;
  virtual std::expected<void, std::string> hide(const std::string& label) = 0;
  virtual std::expected<void, std::string> show(const std::string& label) = 0;
  virtual std::expected<void, std::string> focus(const std::string& label) = 0;
};

// What the page means to do with a path: read a file the user opened in a dialog
// or dropped on the page, or write one the user named in a save dialog.
enum class FileUse { Read, Write };

inline constexpr const char* kFileNotChosen = "File not chosen";

class App {
 public:
  virtual ~App() = default;
  virtual Store& store() = 0;
  virtual SecretStore& secrets() = 0;
  // Sends an event with a payload to every open window.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  // Runs `fn` on the GTK thread, after everything posted before it.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // The windows by label; use only on the GTK thread.
  virtual Windows& windows() = 0;
  // Whether the user chose `path` for `use` in this run, symlinks resolved; the
  // error is kFileNotChosen. Any thread.
  virtual std::expected<void, std::string> check_chosen(const std::string& path, FileUse use) = 0;

  // Runs `fn` on the GTK thread and waits for its result. Never call it from the
  // GTK thread itself.
  template <class F>
  auto run_on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    post_to_main([done, fn = std::move(fn)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        done->set_value();
      } else {
        done->set_value(fn());
      }
    });
    return result.get();
  }
};

}  // namespace corvane
