// The key-value store: one JSON object in a file, kept in memory after the first
// open and rewritten whole and atomically (temp file, fsync, rename; mode 0600).
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane {

class Store {
 public:
  explicit Store(std::filesystem::path file);

  // Loads the file the first time (a missing or non-JSON file reads as empty; the
  // file stays untouched until the next save). Error text: the reason it could not be read.
  std::expected<void, std::string> open();
  // The value under `key`; nothing when it is absent or the file cannot be read.
  std::optional<nlohmann::json> get(const std::string& key);
  // The same for a value that must be a string: anything else reads as absent.
  std::optional<std::string> get_string(const std::string& key);

  // Opens, applies `change` to the in-memory object and saves, all under the
  // store's lock so concurrent updates never interleave. The texts are the
  // system's: "Failed to open store: {}" and "Failed to save store: {}".
  std::expected<void, std::string> update(const std::function<void(nlohmann::json&)>& change);

  const std::filesystem::path& path() const { return file_; }

 private:
  std::expected<void, std::string> open_locked();
  std::expected<void, std::string> save_locked();
  static std::string fmt_error(const std::string& what);

  std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  nlohmann::json data_ = nlohmann::json::object();
};

// $XDG_DATA_HOME/app.corvane (default ~/.local/share/app.corvane).
std::filesystem::path app_data_dir();
inline constexpr const char* kAppIdentifier = "app.corvane";

// Creates `dir` (and missing parents) and makes `dir` itself private to its owner
// (no group or other bits), also when it already existed with a looser mode.
// Error text: the reason.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

// Writes bytes to `path` atomically with the given mode. Error text: the reason.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   const std::string& bytes, unsigned mode);

}  // namespace corvane
