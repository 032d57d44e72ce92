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

// `Local` is whatever model the user's own server offers: its identifier is the
// settings' "localModel", not a fixed text.
enum class AiModel { ClaudeSonnet, ClaudeOpus, ClaudeHaiku, GeminiPro, GeminiFlash, Gpt53, Local };
enum class Provider { Anthropic, Gemini, OpenAI, Local };

std::string_view model_name(AiModel m);
// The fixed identifier of a cloud model; empty for `Local`.
std::string_view model_identifier(AiModel m);
Provider model_provider(AiModel m);
std::optional<AiModel> model_from_name(std::string_view name);

// Ollama's OpenAI-compatible address on this machine: the server most users run.
inline constexpr const char* kDefaultLocalBaseUrl = "http://127.0.0.1:11434/v1";

// The pause after speech that ends a question, and the range it is held to.
inline constexpr unsigned kDefaultEndSilenceMs = 700;
inline constexpr unsigned kMinEndSilenceMs = 300;
inline constexpr unsigned kMaxEndSilenceMs = 3000;

struct HotkeyConfig {
  std::string toggleOverlay = "Alt+Space";
  std::string captureScreen = "Alt+S";
  std::string toggleMic = "Alt+M";
  std::string toggleListening = "Alt+L";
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
  // The user's own model server (OpenAI-compatible): its base address, an optional
  // key and the model id it knows.
  std::string localBaseUrl = kDefaultLocalBaseUrl;
  std::string localKey;
  std::string localModel;
  // A speech-to-text server of the user's own (its full transcription address) and
  // its optional key; empty means OpenAI's service.
  std::string transcriptionUrl;
  std::string transcriptionKey;
  // Live listening: the call's audio (a monitor source's name; empty: the default
  // output's), the microphone (a source's name; empty: the default input), the
  // pause that ends a question, and whether the user is heard too.
  std::string callAudioSource;
  std::string microphoneSource;
  unsigned endSilenceMs = kDefaultEndSilenceMs;
  bool transcribeUser = true;
  bool operator==(const AppSettings&) const = default;
};

// The identifier a request names: the cloud model's own, or the local model id as
// typed (white space around it removed).
std::string model_id(const AppSettings& s);

// Reading follows the record's rules: "anthropicKey", "geminiKey", "selectedModel"
// and "hotkeys" are required; the other keys default ("" for texts, the local base
// address to kDefaultLocalBaseUrl, the listening values and the listening hotkey to
// theirs), so records written before a key existed still load; "endSilenceMs" is
// held to its range; unknown keys are ignored. The error is a short description of the problem
// ("missing field `geminiKey`").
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
                {"toggleMic", s.hotkeys.toggleMic},
                {"toggleListening", s.hotkeys.toggleListening}}},
              {"localBaseUrl", s.localBaseUrl},
              {"localKey", s.localKey},
              {"localModel", s.localModel},
              {"transcriptionUrl", s.transcriptionUrl},
              {"transcriptionKey", s.transcriptionKey},
              {"callAudioSource", s.callAudioSource},
              {"microphoneSource", s.microphoneSource},
              {"endSilenceMs", s.endSilenceMs},
              {"transcribeUser", s.transcribeUser}};
}

// How a JSON value is named in reading errors ("string \"0\"", "integer `-1`",
// "map"), shared by the settings and the command arguments.
std::string describe_json_value(const json& v);

// The values that live in the secret service.
inline constexpr const char* kSecretKeys[] = {
    "anthropicKey", "geminiKey", "openaiKey", "cloudflareApiToken", "localKey", "transcriptionKey"};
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
