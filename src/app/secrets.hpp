// The desktop secret service (libsecret). Call only from worker threads: every
// call may wait on D-Bus, at most for the store's time-out.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace corvane {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored value, or nothing when there is none or no service answers.
  virtual std::optional<std::string> lookup(const std::string& key) = 0;
  // False when the value could not be kept in the service.
  virtual bool store(const std::string& key, const std::string& value) = 0;
  // False when no service answered; true also when there was nothing to remove.
  virtual bool clear(const std::string& key) = 0;

  // Whether the service's value of `key` is unknown to this process: its last
  // look-up got no answer and nothing was stored under it since. An empty value
  // in the settings then says nothing about the entry, which must not be removed.
  bool unread(const std::string& key) const {
    std::lock_guard lock(unread_mutex_);
    return unread_.contains(key);
  }

 protected:
  void mark_unread(const std::string& key, bool unknown) {
    std::lock_guard lock(unread_mutex_);
    if (unknown)
      unread_.insert(key);
    else
      unread_.erase(key);
  }

 private:
  mutable std::mutex unread_mutex_;
  std::set<std::string> unread_;
};

// One entry per settings key, labelled "app.corvane <key>"; every call gives up
// after 10 s.
SecretStore& system_secret_store();

// The same service with another time-out (tests use a short one).
std::unique_ptr<SecretStore> make_secret_store(std::chrono::milliseconds timeout);

}  // namespace corvane
