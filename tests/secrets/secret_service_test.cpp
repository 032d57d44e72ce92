// Runs against the real desktop secret service (scripts/with-keyring gives it one)
// or, with CORVANE_SECRET_MODE=none, against a process with no session bus at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/secrets.hpp"
#include "commands/settings.hpp"
#include "core/testkit.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;

namespace {

bool keyring_mode() {
  const char* mode = std::getenv("CORVANE_SECRET_MODE");
  return mode && std::string(mode) == "keyring";
}

AppSettings sample() {
  AppSettings s;
  s.anthropicKey = "sk-ant-real-keyring";
  s.geminiKey = "gem-key";
  s.openaiKey = "sk-openai";
  s.cloudflareAccountId = "account-1";
  s.cloudflareApiToken = "cf-token";
  s.selectedModel = AiModel::ClaudeOpus;
  s.localKey = "local-key";
  s.transcriptionKey = "whisper-key";
  return s;
}

}  // namespace

TEST(SecretService, SecretsRoundTripThroughServiceOrPrivateFile) {
  TempDir dir;
  auto path = dir.path() / "settings.json";
  SecretStore& secrets = system_secret_store();
  {
    Store store(path);
    ASSERT_TRUE(persist_to_store(store, secrets, sample()));
  }
  json file = json::parse(read_file(path));
  const json& stored = file["app_settings"];
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(stored["cloudflareAccountId"], "account-1");
  for (const char* key : kSecretKeys) {
    if (keyring_mode())
      EXPECT_EQ(stored[key], "") << key << " must not be in the file when the keyring keeps it";
    else
      EXPECT_NE(stored[key], "") << key << " must fall back to the file without a keyring";
  }

  // A restart: a fresh store over the same file and the same secret service.
  Store again(path);
  auto loaded = load_from_store(again, secrets);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, sample());

  // Clearing a key deletes the keyring entry, so it stays cleared after a restart.
  AppSettings cleared = sample();
  cleared.anthropicKey = "";
  ASSERT_TRUE(persist_to_store(again, secrets, cleared));
  if (keyring_mode()) {
    EXPECT_FALSE(secrets.lookup("anthropicKey"));
  }
  Store third(path);
  EXPECT_EQ(load_from_store(third, secrets)->anthropicKey, "");
  EXPECT_EQ(load_from_store(third, secrets)->geminiKey, "gem-key");
}
