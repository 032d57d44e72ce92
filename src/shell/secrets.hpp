// The desktop secret service (libsecret). Call only from worker threads: every
// call may wait on D-Bus.
#pragma once
#include <optional>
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
};

// One entry per settings key, labelled "app.corvane <key>".
SecretStore& system_secret_store();

}  // namespace corvane
