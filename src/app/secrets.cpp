#include "app/secrets.hpp"

#include <fmt/core.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "app/store.hpp"

namespace corvane {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"app.corvane.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// What one libsecret call gave: whether the service answered, and the value read.
struct Answer {
  bool answered = false;
  std::optional<std::string> value;
};

class LibSecretStore final : public SecretStore {
 public:
  explicit LibSecretStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  std::optional<std::string> lookup(const std::string& key) override {
    Answer a = call([key](GCancellable* cancel) {
      GError* error = nullptr;
      gchar* value = secret_password_lookup_sync(schema(), cancel, &error, "application",
                                                 kAppIdentifier, "key", key.c_str(), nullptr);
      if (error) {
        g_error_free(error);
        return Answer{};
      }
      Answer out{true, std::nullopt};
      if (value) {
        out.value = std::string(value);
        secret_password_free(value);
      }
      return out;
    });
    mark_unread(key, !a.answered);
    return a.value;
  }

  bool store(const std::string& key, const std::string& value) override {
    Answer a = call([key, value](GCancellable* cancel) {
      GError* error = nullptr;
      std::string label = std::string(kAppIdentifier) + " " + key;
      gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               value.c_str(), cancel, &error, "application",
                                               kAppIdentifier, "key", key.c_str(), nullptr);
      if (error) g_error_free(error);
      return Answer{!error && ok, std::nullopt};
    });
    if (a.answered) mark_unread(key, false);
    return a.answered;
  }

  bool clear(const std::string& key) override {
    return call([key](GCancellable* cancel) {
             GError* error = nullptr;
             secret_password_clear_sync(schema(), cancel, &error, "application", kAppIdentifier,
                                        "key", key.c_str(), nullptr);
             if (error) g_error_free(error);
             return Answer{!error, std::nullopt};
           })
        .answered;
  }

 private:
  // Runs one blocking libsecret call on its own thread and waits for it at most
  // the time-out: a keyring that never answers (stopped, or waiting on an unlock
  // prompt nobody sees) must not hang a save. A late call is cancelled; until it
  // has returned, and for a while after it timed out, further calls do not wait
  // again and count as unanswered, so one save costs one time-out and one warning.
  Answer call(std::function<Answer(GCancellable*)> body) {
    if (stuck_->load() > 0 || Clock::now().time_since_epoch().count() < quiet_until_.load())
      return Answer{};
    enum : int { kRunning, kFinished, kAbandoned };
    struct Shared {
      std::promise<Answer> done;
      std::atomic<int> state{kRunning};
    };
    auto shared = std::make_shared<Shared>();
    auto result = shared->done.get_future();
    GCancellable* cancel = g_cancellable_new();
    g_object_ref(cancel);  // the call's own reference
    // The thread may outlive this store, so it holds the count it updates.
    std::thread([stuck = stuck_, shared, cancel, body = std::move(body)] {
      Answer a = body(cancel);
      g_object_unref(cancel);
      shared->done.set_value(a);
      if (shared->state.exchange(kFinished) == kAbandoned) stuck->fetch_sub(1);
    }).detach();
    if (result.wait_for(timeout_) == std::future_status::ready) {
      g_object_unref(cancel);
      return result.get();
    }
    stuck_->fetch_add(1);
    int running = kRunning;
    if (!shared->state.compare_exchange_strong(running, kAbandoned)) {
      // It answered just now after all.
      stuck_->fetch_sub(1);
      g_object_unref(cancel);
      return result.get();
    }
    quiet_until_.store((Clock::now() + kQuietAfterTimeout).time_since_epoch().count());
    g_cancellable_cancel(cancel);
    g_object_unref(cancel);
    std::fputs(fmt::format("Warning: the secret service did not answer within {} s; keys are "
                           "kept in the settings file\n",
                           std::chrono::duration_cast<std::chrono::seconds>(timeout_).count())
                   .c_str(),
               stderr);
    return Answer{};
  }

  using Clock = std::chrono::steady_clock;
  static constexpr auto kQuietAfterTimeout = std::chrono::seconds(60);

  std::chrono::milliseconds timeout_;
  std::atomic<Clock::rep> quiet_until_{0};
  std::shared_ptr<std::atomic<int>> stuck_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

SecretStore& system_secret_store() {
  static LibSecretStore s(std::chrono::seconds(10));
  return s;
}

std::unique_ptr<SecretStore> make_secret_store(std::chrono::milliseconds timeout) {
  return std::make_unique<LibSecretStore>(timeout);
}

}  // namespace corvane
