/*
 * Holds the one table of AI models and turns the JSON settings record into an AppSettings.
 * settings_from_json reads the record key by key through small readers that return either a value
 * or an error text, and it stops at the first error, so a caller gets a complete record or one
 * message. The lookups by enumerator and by name share the same table, which keeps the name stored
 * in the record and the identifier sent in a request together.
 */
#include "state.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace corvane {
namespace {

struct ModelRow {
  AiModel model;
  std::string_view name, identifier;
  Provider provider;
};

// Rows stand in the order of the AiModel enumerators, because row() uses the enumerator's value as
// the index: Gpt53 has value 5 and finds row 5. Inserting or moving an enumerator without its row
// would pair models with the wrong names and providers.
constexpr std::array<ModelRow, 7> kModels{{
    {AiModel::ClaudeSonnet, "claude-sonnet", "claude-sonnet-4-6", Provider::Anthropic},
    {AiModel::ClaudeOpus, "claude-opus", "claude-opus-4-6", Provider::Anthropic},
    {AiModel::ClaudeHaiku, "claude-haiku", "claude-haiku-4-5-20251001", Provider::Anthropic},
    {AiModel::GeminiPro, "gemini-pro", "gemini-3.1-pro-preview", Provider::Gemini},
    {AiModel::GeminiFlash, "gemini-flash", "gemini-3-flash-preview", Provider::Gemini},
    {AiModel::Gpt53, "gpt53", "gpt-5.3-chat-latest", Provider::OpenAI},
    {AiModel::Local, "local", "", Provider::Local},
}};

const ModelRow& row(AiModel m) { return kModels[static_cast<size_t>(m)]; }

// Reads a string field; absent gives `fallback` or, without one, an error.
std::expected<std::string, std::string> read_string(const json& obj, const char* key,
                                                    const char* fallback) {
  // Only an absent key takes the fallback. A key that is present with the value null goes on to
  // the type check and gives "invalid type: null, expected a string".
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (fallback) return std::string(fallback);
    return std::unexpected(fmt::format("missing field `{}`", key));
  }
  if (!it->is_string())
    return std::unexpected(
        fmt::format("invalid type: {}, expected a string", describe_json_value(*it)));
  return it->get<std::string>();
}

std::expected<unsigned, std::string> read_pause(const json& obj) {
  auto it = obj.find("endSilenceMs");
  if (it == obj.end()) return kDefaultEndSilenceMs;
  // A number written with a fraction, even 700.0, is an error here, while a whole number outside
  // the range is corrected below.
  if (!it->is_number_integer())
    return std::unexpected(fmt::format("invalid type: {}, expected u32", describe_json_value(*it)));
  // Read as signed 64 bits so that a negative number reaches the clamp as it is: -1 becomes 300
  // and 5000 becomes 3000. Converting to unsigned first would turn -1 into a huge value and so
  // into the maximum.
  const auto ms = it->get<std::int64_t>();
  return static_cast<unsigned>(std::clamp<std::int64_t>(ms, kMinEndSilenceMs, kMaxEndSilenceMs));
}

std::expected<bool, std::string> read_flag(const json& obj, const char* key, bool fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_boolean())
    return std::unexpected(
        fmt::format("invalid type: {}, expected a boolean", describe_json_value(*it)));
  return it->get<bool>();
}

}  // namespace

std::string describe_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string:
      // dump() adds the quotes and escapes itself, so this format has none around the placeholder.
      return fmt::format("string {}", v.dump());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string_view model_name(AiModel m) { return row(m).name; }
std::string_view model_identifier(AiModel m) { return row(m).identifier; }
Provider model_provider(AiModel m) { return row(m).provider; }

std::string model_id(const AppSettings& s) {
  if (s.selectedModel != AiModel::Local) return std::string(model_identifier(s.selectedModel));
  // A pasted id often carries a line feed or a space.
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const std::string_view id = s.localModel;
  const auto first = id.find_first_not_of(blanks);
  // The id is empty or all blanks. Returning here also keeps npos out of substr, which would
  // throw.
  if (first == std::string_view::npos) return {};
  // For "  abc\n" first is 2 and the last non-blank is 4, so the length is 4 - 2 + 1 = 3.
  return std::string(id.substr(first, id.find_last_not_of(blanks) - first + 1));
}

std::optional<AiModel> model_from_name(std::string_view name) {
  for (const auto& r : kModels)
    if (r.name == name) return r.model;
  return std::nullopt;
}

std::expected<AppSettings, std::string> settings_from_json(const json& j) {
  if (!j.is_object())
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct AppSettings", describe_json_value(j)));
  AppSettings s;
  // Pairs a key with the member it fills, so one loop serves all the plain text fields. A null
  // fallback marks the key as required; "" makes it optional.
  struct Field {
    const char* key;
    std::string AppSettings::*member;
    const char* fallback;
  };
  const Field fields[] = {
      {"anthropicKey", &AppSettings::anthropicKey, nullptr},
      {"geminiKey", &AppSettings::geminiKey, nullptr},
      {"openaiKey", &AppSettings::openaiKey, ""},
      {"cloudflareAccountId", &AppSettings::cloudflareAccountId, ""},
      {"cloudflareApiToken", &AppSettings::cloudflareApiToken, ""},
      {"localBaseUrl", &AppSettings::localBaseUrl, kDefaultLocalBaseUrl},
      {"localKey", &AppSettings::localKey, ""},
      {"localModel", &AppSettings::localModel, ""},
      {"transcriptionUrl", &AppSettings::transcriptionUrl, ""},
      {"transcriptionKey", &AppSettings::transcriptionKey, ""},
      {"callAudioSource", &AppSettings::callAudioSource, ""},
      {"microphoneSource", &AppSettings::microphoneSource, ""},
  };
  // Table order decides which problem is reported: with both "anthropicKey" and "geminiKey"
  // missing, the error names "anthropicKey".
  for (const auto& f : fields) {
    auto v = read_string(j, f.key, f.fallback);
    if (!v) return std::unexpected(v.error());
    s.*(f.member) = std::move(*v);
  }
  auto model = read_string(j, "selectedModel", nullptr);
  if (!model) return std::unexpected(model.error());
  auto m = model_from_name(*model);
  // The message spells out the names by hand, so a change to the names in kModels has to be
  // repeated here.
  if (!m)
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `claude-sonnet`, `claude-opus`, `claude-haiku`, "
        "`gemini-pro`, `gemini-flash`, `gpt53`, `local`",
        *model));
  s.selectedModel = *m;
  auto pause = read_pause(j);
  if (!pause) return std::unexpected(pause.error());
  s.endSilenceMs = *pause;
  auto hear_user = read_flag(j, "transcribeUser", true);
  if (!hear_user) return std::unexpected(hear_user.error());
  s.transcribeUser = *hear_user;

  auto hk = j.find("hotkeys");
  if (hk == j.end()) return std::unexpected("missing field `hotkeys`");
  if (!hk->is_object())
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct HotkeyConfig", describe_json_value(*hk)));
  for (auto [key, member] : {std::pair{"toggleOverlay", &HotkeyConfig::toggleOverlay},
                             std::pair{"captureScreen", &HotkeyConfig::captureScreen},
                             std::pair{"toggleMic", &HotkeyConfig::toggleMic}}) {
    auto v = read_string(*hk, key, nullptr);
    if (!v) return std::unexpected(v.error());
    s.hotkeys.*member = std::move(*v);
  }
  // Records from before the listening hotkey existed have none.
  auto listen_key = read_string(*hk, "toggleListening", HotkeyConfig{}.toggleListening.c_str());
  // The fallback text above belongs to a temporary HotkeyConfig that lives until the end of that
  // statement; read_string has copied it into its result by then.
  if (!listen_key) return std::unexpected(listen_key.error());
  s.hotkeys.toggleListening = std::move(*listen_key);
  return s;
}

// The reference points into `s`, so assigning through it changes the record, and it is valid only
// as long as `s` is. A name added to kSecretKeys needs its own test here, because the last return
// takes whatever the tests did not match.
std::string& secret_field(AppSettings& s, std::string_view key) {
  if (key == "anthropicKey") return s.anthropicKey;
  if (key == "geminiKey") return s.geminiKey;
  if (key == "openaiKey") return s.openaiKey;
  if (key == "localKey") return s.localKey;
  if (key == "transcriptionKey") return s.transcriptionKey;
  return s.cloudflareApiToken;
}

}  // namespace corvane
