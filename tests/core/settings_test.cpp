/*
 * Checks how settings travel between JSON records, the settings file, the keyring and the running
 * app. The reading tests turn records into AppSettings and back, covering defaults, limits and
 * rejected input. The store tests save through the harness commands or persist_to_store, then look
 * at the file and the secret entries separately, often loading again through a second Store on the
 * same path to stand for a restart. Others cover failed saves, saves from several threads,
 * commands held back until the start-up restore is released, and folder modes.
 */
#include "commands/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "core/testkit.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;

namespace {

// A complete record that the tests change one part at a time. Its values differ from the defaults
// checked below, such as 1200 against 700 for endSilenceMs and false against true for
// transcribeUser, so a field that silently fell back to its default would show in a comparison.
json full_record() {
  return json{{"anthropicKey", "sk-ant"},
              {"geminiKey", "gem"},
              {"openaiKey", "sk-oa"},
              {"cloudflareAccountId", "acc"},
              {"cloudflareApiToken", "cf-tok"},
              {"selectedModel", "gemini-flash"},
              {"hotkeys",
               {{"toggleOverlay", "A"},
                {"captureScreen", "B"},
                {"toggleMic", "C"},
                {"toggleListening", "D"}}},
              {"localBaseUrl", "http://192.168.1.20:11434/v1"},
              {"localKey", "local-secret"},
              {"localModel", "llama3.2:3b"},
              {"transcriptionUrl", "http://127.0.0.1:8080/inference"},
              {"transcriptionKey", "whisper-secret"},
              {"callAudioSource", "alsa_output.usb-headset.analog-stereo.monitor"},
              {"microphoneSource", "alsa_input.usb-headset.mono"},
              {"endSilenceMs", 1200},
              {"transcribeUser", false}};
}

}  // namespace

// Reading fills absent optional keys from the defaults, ignores unknown keys and holds the pause
// to its range. Writing a record that was read gives the same record back.
TEST(SettingsReading, DefaultsAndOptionalKeys) {
  AppSettings d;
  json j = settings_to_json(d);
  EXPECT_EQ(j["selectedModel"], "claude-sonnet");
  EXPECT_EQ(j["hotkeys"], (json{{"toggleOverlay", "Alt+Space"},
                                {"captureScreen", "Alt+S"},
                                {"toggleMic", "Alt+M"},
                                {"toggleListening", "Alt+L"}}));
  EXPECT_EQ(j["endSilenceMs"], 700);
  EXPECT_EQ(j["transcribeUser"], true);
  EXPECT_EQ(j["localBaseUrl"], "http://127.0.0.1:11434/v1");
  json partial = full_record();
  // A record written before the local model keys existed, and without the three
  // keys that were always optional.
  for (const char* key : {"openaiKey", "cloudflareAccountId", "cloudflareApiToken", "localBaseUrl",
                          "localKey", "localModel", "transcriptionUrl", "transcriptionKey",
                          "callAudioSource", "microphoneSource", "endSilenceMs", "transcribeUser"})
    partial.erase(key);
  // This one hotkey may be absent and then falls back to Alt+L, while a missing toggleMic rejects
  // the record in the next test.
  partial["hotkeys"].erase("toggleListening");
  partial["unknownExtra"] = 5;
  auto s = settings_from_json(partial);
  ASSERT_TRUE(s);
  // Starts from the defaults and sets just what the shortened record still holds, so each erased
  // key must read as its default.
  AppSettings expected;
  expected.anthropicKey = "sk-ant";
  expected.geminiKey = "gem";
  expected.selectedModel = AiModel::GeminiFlash;
  expected.hotkeys = {"A", "B", "C", "Alt+L"};
  EXPECT_EQ(*s, expected);

  json local = full_record();
  local["selectedModel"] = "local";
  s = settings_from_json(local);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selectedModel, AiModel::Local);
  EXPECT_EQ(settings_to_json(*s), local);
  // The request names the local model as typed, white space around it removed.
  s->localModel = " qwen2.5-coder:7b\n";
  EXPECT_EQ(model_id(*s), "qwen2.5-coder:7b");
  // With another model selected, the local name is still stored but no longer decides the id.
  s->selectedModel = AiModel::ClaudeHaiku;
  EXPECT_EQ(model_id(*s), "claude-haiku-4-5-20251001");

  // The end-of-question pause is held to its range.
  for (auto [stored, held] : {std::pair{100, 300}, {-5, 300}, {5000, 3000}, {1500, 1500}}) {
    json r = full_record();
    // The stored number is signed and the field unsigned, so the lower limit must apply before the
    // conversion. Wrapped to 32 bits, -5 would become 4294967291 and be held to 3000 instead of
    // 300.
    r["endSilenceMs"] = stored;
    auto read = settings_from_json(r);
    ASSERT_TRUE(read) << stored;
    EXPECT_EQ(read->endSilenceMs, static_cast<unsigned>(held)) << stored;
  }
}

// A present key with a wrong type or an unknown name fails the whole record; it does not fall back
// to the default, even where the key may be absent.
TEST(SettingsReading, RejectedRecords) {
  struct Case {
    // Makes one change to an otherwise valid record, so the error can have no other cause.
    std::function<void(json&)> change;
    std::string error;
  };
  // Model names match by case, so "Local" is unknown although "local" is valid. A null is a wrong
  // type and not an absent key, and 0.7 is refused, not rounded.
  std::vector<Case> cases = {
      {[](json& j) { j.erase("geminiKey"); }, "missing field `geminiKey`"},
      {[](json& j) { j.erase("anthropicKey"); }, "missing field `anthropicKey`"},
      {[](json& j) { j.erase("hotkeys"); }, "missing field `hotkeys`"},
      {[](json& j) { j["hotkeys"].erase("toggleMic"); }, "missing field `toggleMic`"},
      {[](json& j) { j["selectedModel"] = "gpt-53"; }, "unknown variant `gpt-53`"},
      {[](json& j) { j["openaiKey"] = 7; }, "invalid type: integer `7`, expected a string"},
      {[](json& j) { j["hotkeys"] = "x"; }, "invalid type: string \"x\""},
      {[](json& j) { j["selectedModel"] = "Local"; }, "unknown variant `Local`"},
      {[](json& j) { j["localModel"] = nullptr; }, "invalid type: null, expected a string"},
      {[](json& j) { j["endSilenceMs"] = "700"; }, "invalid type: string \"700\", expected u32"},
      {[](json& j) { j["endSilenceMs"] = 0.7; }, "invalid type: floating point"},
      {[](json& j) { j["transcribeUser"] = "yes"; }, "expected a boolean"},
  };
  for (const auto& c : cases) {
    json j = full_record();
    c.change(j);
    auto s = settings_from_json(j);
    ASSERT_FALSE(s) << j.dump();
    // The expected text is a fragment, so the message may say more around it.
    EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
  }
  EXPECT_FALSE(settings_from_json(json::array()));
}

// With the keyring available, a save splits the record: secrets go to the entries, the rest to the
// file. A load joins them again.
TEST(SettingsStore, SaveThenLoadKeepsSecretsInService) {
  Harness h;
  ASSERT_TRUE(h.call("save_settings", {{"settings", full_record()}}));
  json file = json::parse(read_file(h.app.store().path()));
  // The key stays in the file as an empty string. It could not be dropped, because a record
  // without anthropicKey is rejected on reading.
  EXPECT_EQ(file["app_settings"]["anthropicKey"], "");
  EXPECT_EQ(file["app_settings"]["cloudflareApiToken"], "");
  EXPECT_EQ(file["app_settings"]["cloudflareAccountId"], "acc");
  EXPECT_EQ(h.app.secrets_.entries.at("anthropicKey"), "sk-ant");
  // The local servers' keys are secrets like the providers'; their addresses are not.
  EXPECT_EQ(file["app_settings"]["localKey"], "");
  EXPECT_EQ(file["app_settings"]["transcriptionKey"], "");
  EXPECT_EQ(file["app_settings"]["localBaseUrl"], "http://192.168.1.20:11434/v1");
  EXPECT_EQ(h.app.secrets_.entries.at("localKey"), "local-secret");
  EXPECT_EQ(h.app.secrets_.entries.at("transcriptionKey"), "whisper-secret");

  // Loads by path into a new Store, so the record must come from the file and the secret entries
  // together.
  Store fresh(h.app.store().path());
  auto loaded = load_from_store(fresh, h.app.secrets_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(settings_to_json(*loaded), full_record());
  auto slot = h.call("load_settings", json::object());
  ASSERT_TRUE(slot);
  EXPECT_EQ(json::parse(slot->dump()),
            full_record());  // values here; key order in record_keys_test

  // Clearing a key removes its entry, so a restart does not bring it back.
  json cleared = full_record();
  cleared["anthropicKey"] = "";
  ASSERT_TRUE(h.call("save_settings", {{"settings", cleared}}));
  EXPECT_FALSE(h.app.secrets_.entries.contains("anthropicKey"));
  Store again(h.app.store().path());
  // Both sources are now empty: the file holds "" and the keyring has no entry to fill it from.
  EXPECT_EQ(load_from_store(again, h.app.secrets_)->anthropicKey, "");
}

TEST(SettingsStore, WithoutSecretServiceSecretsGoToAPrivateFile) {
  Harness h;
  // With no keyring the keys have to be kept in the file itself, which is why its mode matters
  // below.
  h.app.secrets_.available = false;
  ASSERT_TRUE(h.call("save_settings", {{"settings", full_record()}}));
  json file = json::parse(read_file(h.app.store().path()));
  EXPECT_EQ(file["app_settings"]["anthropicKey"], "sk-ant");
  struct stat st {};
  ASSERT_EQ(stat(h.app.store().path().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions: read and
  // write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Store fresh(h.app.store().path());
  EXPECT_EQ(load_from_store(fresh, h.app.secrets_)->anthropicKey, "sk-ant");
}

// Three ways to be unusable: text that is not JSON, JSON that is not an object, and a settings
// record without its required fields.
TEST(SettingsStore, UnusableFilesGiveNoRecord) {
  TempDir dir;
  MemorySecrets secrets;
  auto path = dir.path() / "settings.json";
  for (std::string content : {std::string("not json {"), std::string("[1,2]"),
                              json{{"app_settings", {{"anthropicKey", ""}}}}.dump()}) {
    std::ofstream(path) << content;
    Store store(path);
    EXPECT_FALSE(load_from_store(store, secrets)) << content;
    EXPECT_EQ(read_file(path), content);  // untouched until the next save
  }
  // The next save replaces the unreadable file with a sound one.
  Store store(path);
  ASSERT_TRUE(persist_to_store(store, secrets, AppSettings{}));
  EXPECT_TRUE(json::parse(read_file(path)).contains("app_settings"));
}

TEST(SettingsStore, SaveFailureKeepsNewSettingsInMemory) {
  Harness h;
  // The folder can still be listed and entered, but no file can be created in it, so the save has
  // to fail.
  std::filesystem::permissions(
      h.dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A process with that capability writes despite the mode, so the save would succeed and the test
  // would prove nothing.
  if (access(h.dir.path().c_str(), W_OK) == 0) GTEST_SKIP() << "running with CAP_DAC_OVERRIDE";
  auto r = h.call("save_settings", {{"settings", full_record()}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to save store: ")) << r.error();
  // The default model is Claude Sonnet, so this value can only come from the save that failed on
  // disk. The user keeps the new choice for the running session.
  EXPECT_EQ(h.state.settings.get().selectedModel, AiModel::GeminiFlash);
  EXPECT_FALSE(std::filesystem::exists(h.app.store().path()));
}

TEST(SettingsStore, ReadOnlyTargetGivesSaveError) {
  // Root ignores folder modes, so make the store path a folder: the rename fails for anyone.
  Harness h;
  // Creating the child also makes settings.json a folder, and one that is not empty, so it cannot
  // be removed as an empty folder either.
  std::filesystem::create_directories(h.app.store().path() / "occupied");
  auto r = h.call("save_settings", {{"settings", full_record()}});
  ASSERT_FALSE(r);
  // Either message will do, since the folder may be noticed on opening the store or on replacing
  // the file.
  EXPECT_TRUE(r.error().starts_with("Failed to open store: ") ||
              r.error().starts_with("Failed to save store: "))
      << r.error();
}

TEST(SettingsStore, ConcurrentSavesLeaveOneWholeRecord) {
  Harness h;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      json r = full_record();
      r["cloudflareAccountId"] = "acc-" + std::to_string(i);
      EXPECT_TRUE(h.call("save_settings", {{"settings", r}}));
    });
  for (auto& t : threads) t.join();
  json file = json::parse(read_file(h.app.store().path()));
  // Which of the 16 ids wins is not fixed, so the check is that the file parses and holds one
  // complete record, not a mix of two writes.
  EXPECT_TRUE(settings_from_json(file["app_settings"]));
  for (const auto& e : std::filesystem::directory_iterator(h.dir.path()))
    EXPECT_EQ(e.path().filename(), "settings.json");  // no temporary file left behind
}

// While the settings are held, both commands block; release hands over the restored record and
// lets them go on.
TEST(SettingsStore, CommandsWaitForTheStartUpRestore) {
  Harness h;
  // Must come before the threads start, or the load could answer at once with the defaults.
  h.state.settings.hold();
  // The launch policy forces a thread of its own. A deferred call would not start until get, and
  // wait_for would report deferred instead of timeout.
  auto load =
      std::async(std::launch::async, [&] { return h.call("load_settings", json::object()); });
  json saved = full_record();
  saved["selectedModel"] = "claude-haiku";
  auto save = std::async(std::launch::async, [&] {
    return h.call("save_settings", {{"settings", saved}});
  });
  // Neither may see or replace the defaults while the restore is pending.
  EXPECT_EQ(load.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // No further wait is needed, as the save has already had the 200 ms spent on the load.
  EXPECT_EQ(save.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  h.state.settings.release(*settings_from_json(full_record()));
  auto loaded = load.get();
  ASSERT_TRUE(save.get());
  ASSERT_TRUE(loaded);
  // The load saw either the restored record or the save that followed it, never the defaults.
  // Commands answer in the record's key order; these compare the values alone.
  json seen = json::parse(loaded->dump());
  EXPECT_TRUE(seen == full_record() || seen == saved) << seen.dump();
  // Both commands have finished, so whichever ran first, the saved claude-haiku record must stand
  // over the restored gemini-flash one.
  EXPECT_EQ(json::parse(h.call("load_settings", json::object())->dump()), saved);
}

// An empty key can mean that the user cleared it or that the keyring could not be read. The same
// empty anthropicKey is saved in both situations here, and only the first kind may delete the
// entry.
TEST(SettingsStore, ASaveNeverRemovesAKeyringEntryItDidNotRead) {
  TempDir dir;
  MemorySecrets secrets;
  secrets.entries = {{"anthropicKey", "sk-kept"}, {"geminiKey", "gem-old"}};
  Store store(dir.path() / "settings.json");
  // Writes the default record straight to the file, leaving the keyring entries alone, so the file
  // says nothing of the two keys.
  ASSERT_TRUE(store.update([](json& d) { d["app_settings"] = settings_to_json(AppSettings{}); }));
  // The keyring does not answer while the settings are restored, then comes back.
  secrets.available = false;
  // The load succeeds without the keyring and gives empty keys, which must not be taken for
  // cleared ones later.
  auto restored = load_from_store(store, secrets);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->anthropicKey, "");
  secrets.available = true;
  // The user changes the model and types a new Gemini key: the unread Anthropic
  // entry stays, the typed key replaces its entry.
  AppSettings changed = *restored;
  changed.selectedModel = AiModel::ClaudeOpus;
  changed.geminiKey = "gem-new";
  ASSERT_TRUE(persist_to_store(store, secrets, changed));
  EXPECT_EQ(secrets.entries.at("anthropicKey"), "sk-kept");
  EXPECT_EQ(secrets.entries.at("geminiKey"), "gem-new");
  // Once read, emptying a key does remove its entry.
  Store fresh(store.path());
  // This load has to come before the save below: having read sk-kept is what makes the empty value
  // a deliberate removal.
  EXPECT_EQ(load_from_store(fresh, secrets)->anthropicKey, "sk-kept");
  changed.anthropicKey = "";
  ASSERT_TRUE(persist_to_store(fresh, secrets, changed));
  EXPECT_FALSE(secrets.entries.contains("anthropicKey"));
}

// Covers folders that exist with wider modes, a folder whose parent is also absent, and the folder
// a store creates on its first write.
TEST(SettingsStore, DataFoldersArePrivate) {
  TempDir dir;
  auto loose = dir.path() / "app.corvane";
  std::filesystem::create_directories(loose / "webview");
  // Sets the modes explicitly, because those given by create_directories depend on the umask of
  // the process.
  chmod(loose.c_str(), 0755);
  chmod((loose / "webview").c_str(), 0775);
  auto mode = [](const std::filesystem::path& p) {
    // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparison with 0700.
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  // Folders left open by earlier versions are tightened; new ones are made private,
  // also the one a first save creates.
  for (const auto& p : {loose, loose / "webview", dir.path() / "cache" / "app.corvane"}) {
    ASSERT_TRUE(ensure_private_dir(p)) << p;
    EXPECT_EQ(mode(p), 0700u) << p;
  }
  // Neither data nor the folder below it exists yet, so the update has to create them before it
  // can write.
  Store store(dir.path() / "data" / "app.corvane" / "settings.json");
  ASSERT_TRUE(store.update([](json& d) { d["k"] = 1; }));
  EXPECT_EQ(mode(store.path().parent_path()), 0700u);
}
