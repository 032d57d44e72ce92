/*
 * Keeps secrets in the desktop's secret service through libsecret's blocking calls. An entry is
 * identified by the application identifier together with the settings key, and lookup, store and
 * clear must pass the same pair to meet the same entry. Errors are freed here and reduced to an
 * empty result or false, so a caller learns that a call failed but not why.
 */
#include "shell/secrets.hpp"

#include <libsecret/secret.h>

#include "shell/store.hpp"

namespace corvane {
namespace {

const SecretSchema* schema() {
  // Static because its address is handed out. The entry with the null name ends the attribute
  // list.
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

class LibSecretStore final : public SecretStore {
 public:
  std::optional<std::string> lookup(const std::string& key) override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "application",
                                               kAppIdentifier, "key", key.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    if (!value) return std::nullopt;
    // Copied first, because libsecret owns this allocation and wants it back through its own free
    // function.
    std::string out(value);
    secret_password_free(value);
    return out;
  }

  bool store(const std::string& key, const std::string& value) override {
    GError* error = nullptr;
    // The label is for people browsing the keyring; lookups match the attributes, and storing the
    // same pair again replaces the secret.
    std::string label = std::string(kAppIdentifier) + " " + key;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             value.c_str(), nullptr, &error, "application",
                                             kAppIdentifier, "key", key.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      return false;
    }
    return ok;
  }

  bool clear(const std::string& key) override {
    GError* error = nullptr;
    // The result is ignored because it is also false when nothing matched; the error alone marks a
    // failure.
    secret_password_clear_sync(schema(), nullptr, &error, "application", kAppIdentifier, "key",
                               key.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      return false;
    }
    return true;
  }
};

}  // namespace

SecretStore& system_secret_store() {
  static LibSecretStore s;
  return s;
}

}  // namespace corvane
