// The process-wide shared state (its slots) and the user's settings record.
#pragma once
#include <condition_variable>
#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

using json = nlohmann::json;

enum class AiModel { ClaudeSonnet, ClaudeOpus, ClaudeHaiku, GeminiPro, GeminiFlash, Gpt53 };
enum class Provider { Anthropic, Gemini, OpenAI };

std::string_view model_name(AiModel m);
std::string_view model_identifier(AiModel m);
Provider model_provider(AiModel m);
std::optional<AiModel> model_from_name(std::string_view name);

struct HotkeyConfig {
  std::string toggleOverlay = "Alt+Space";
  std::string captureScreen = "Alt+S";
  std::string toggleMic = "Alt+M";
  bool operator==(const HotkeyConfig&) const = default;
};

struct AppSettings {
  std::string anthropicKey;
  std::string geminiKey;
  std::string openaiKey;
  std::string cloudflareAccountId;
  std::string cloudflareApiToken;
  AiModel selectedModel = AiModel::ClaudeSonnet;
  HotkeyConfig hotkeys;
  bool operator==(const AppSettings&) const = default;
};

// Reading follows the record's rules: "anthropicKey", "geminiKey", "selectedModel"
// and "hotkeys" are required; the other three default to ""; unknown keys are
// ignored. The error is a short description of the problem ("missing field `geminiKey`").
std::expected<AppSettings, std::string> settings_from_json(const json& j);
// The page reads the record with its keys in this order; ordered_json keeps it.
template <class Json = json>
Json settings_to_json(const AppSettings& s) {
  return Json{{"anthropicKey", s.anthropicKey},
              {"geminiKey", s.geminiKey},
              {"openaiKey", s.openaiKey},
              {"cloudflareAccountId", s.cloudflareAccountId},
              {"cloudflareApiToken", s.cloudflareApiToken},
              {"selectedModel", std::string(model_name(s.selectedModel))},
              {"hotkeys",
               {{"toggleOverlay", s.hotkeys.toggleOverlay},
                {"captureScreen", s.hotkeys.captureScreen},
                {"toggleMic", s.hotkeys.toggleMic}}}};
}

// How a JSON value is named in reading errors ("string \"0\"", "integer `-1`",
// "map"), shared by the settings and the command arguments.
std::string describe_json_value(const json& v);

// The four values that live in the secret service.
inline constexpr const char* kSecretKeys[] = {"anthropicKey", "geminiKey", "openaiKey",
                                              "cloudflareApiToken"};
std::string& secret_field(AppSettings& s, std::string_view key);

// One slot of AppState: a value behind its own lock, held only to copy or replace.
// While a start-up restore is pending (`hold`), readers and writers wait for it, so
// nobody sees the defaults and then saves them over the stored record.
template <class T>
class Slot {
 public:
  Slot() = default;
  explicit Slot(T v) : value_(std::move(v)) {}
  T get() const {
    std::unique_lock lock(mutex_);
    restored_.wait(lock, [this] { return !held_; });
    return value_;
  }
  void set(T v) {
    std::unique_lock lock(mutex_);
    restored_.wait(lock, [this] { return !held_; });
    value_ = std::move(v);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Ends the restore, with the restored value if there is one.
  void release(std::optional<T> v) {
    {
      std::lock_guard lock(mutex_);
      if (v) value_ = std::move(*v);
      held_ = false;
    }
    restored_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable restored_;
  bool held_ = false;
  T value_{};
};

// The CV template has no slot: no command reads it from memory, get_cv_template
// reads the store file.
struct AppState {
  Slot<std::optional<std::string>> resume;
  Slot<AppSettings> settings;
};

}  // namespace corvane
