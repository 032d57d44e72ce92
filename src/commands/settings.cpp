#include "commands/settings.hpp"

#include "app/app.hpp"

namespace corvane {

using nlohmann::json;

std::optional<AppSettings> stored_settings(Store& store) {
  auto stored = store.get("app_settings");
  if (!stored) return std::nullopt;
  auto settings = settings_from_json(*stored);
  if (!settings) return std::nullopt;
  return *settings;
}

AppSettings with_secrets(AppSettings record, SecretStore& secrets) {
  for (const char* key : kSecretKeys) {
    // The service's value wins; otherwise a non-empty value from the file stands.
    if (auto v = secrets.lookup(key); v && !v->empty()) secret_field(record, key) = *v;
  }
  return record;
}

std::optional<AppSettings> load_from_store(Store& store, SecretStore& secrets) {
  auto settings = stored_settings(store);
  if (!settings) return std::nullopt;
  return with_secrets(std::move(*settings), secrets);
}

std::expected<void, std::string> persist_to_store(Store& store, SecretStore& secrets,
                                                  const AppSettings& settings) {
  if (auto r = store.open(); !r) return std::unexpected("Failed to open store: " + r.error());
  json value;
  try {
    value = settings_to_json(settings);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to serialize: ") + e.what());
  }
  for (const char* key : kSecretKeys) {
    const std::string& secret = value[key].get_ref<const std::string&>();
    // An emptied key is removed from the service so it stays cleared after a restart,
    // but only when this process read the entry: an empty value it never saw
    // filled in (the keyring did not answer at start) says nothing about it.
    if (secret.empty()) {
      if (!secrets.unread(key)) secrets.clear(key);
      continue;
    }
    // Where the service does not keep it, the value stays in the (private) file.
    if (secrets.store(key, secret)) value[key] = "";
  }
  return store.update([&](json& data) { data["app_settings"] = value; });
}

std::vector<Command> settings_commands() {
  return {
      {"load_settings",
       {},
       [](const Args&, CommandContext& ctx) -> CommandResult {
         return settings_to_json<nlohmann::ordered_json>(ctx.state.settings.get());
       }},
      {"save_settings",
       {{"settings", ArgType::Settings}},
       [](const Args& args, CommandContext& ctx) -> CommandResult {
         AppSettings copy = args.settings("settings");
         ctx.state.settings.set(copy);
         if (auto r = persist_to_store(ctx.app.store(), ctx.app.secrets(), copy); !r)
           return std::unexpected(r.error());
         return json(nullptr);
       }},
  };
}

}  // namespace corvane
