// What a command may use of the application beyond AppState: the store file, the
// secret service, events to every window and work on the GTK thread. The desktop
// host implements it; tests use a small stand-in.
#pragma once
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "app/secrets.hpp"
#include "app/store.hpp"
#include "app/windows.hpp"

namespace corvane {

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
