// The settings commands and the settings' place in the store file and the secret service.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/secrets.hpp"
#include "app/store.hpp"
#include "commands/switchboard.hpp"
#include "state.hpp"

namespace corvane {

// The stored record as the file has it (secrets may be empty there), or nothing
// on any problem. Reads only the file, never the secret service.
std::optional<AppSettings> stored_settings(Store& store);
// The stored record with its secrets filled in, or nothing on any problem.
std::optional<AppSettings> load_from_store(Store& store, SecretStore& secrets);
// `record` with its secrets filled in from the secret service where it has them.
AppSettings with_secrets(AppSettings record, SecretStore& secrets);
// Writes the record under "app_settings"; secrets go to the secret service where
// it keeps them and into the file only where it does not.
std::expected<void, std::string> persist_to_store(Store& store, SecretStore& secrets,
                                                  const AppSettings& settings);

std::vector<Command> settings_commands();

}  // namespace corvane
