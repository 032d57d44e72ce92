#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/dotenv.hpp"
#include "core/testkit.hpp"
#include "net/endpoints.hpp"

using namespace corvane;
using namespace corvane::testing;

TEST(Dotenv, Parses) {
  auto vars = parse_dotenv(
      "# comment\n\nexport A=1\nB = two words # trailing\nC=\"quoted \\\"x\\\"\\nline\"\nD='single "
      "# kept'\nE=\n"
      "F=\"multi\nline\"\n");
  ASSERT_TRUE(vars);
  std::map<std::string, std::string> m(vars->begin(), vars->end());
  EXPECT_EQ(m["A"], "1");
  EXPECT_EQ(m["B"], "two words");
  EXPECT_EQ(m["C"], "quoted \"x\"\nline");
  EXPECT_EQ(m["D"], "single # kept");
  EXPECT_EQ(m["E"], "");
  EXPECT_EQ(m["F"], "multi\nline");
  for (const char* bad : {"JUST_A_WORD\n", "1A=x\n", "A=\"open\n", "A B=c\n"})
    EXPECT_FALSE(parse_dotenv(bad)) << bad;
}

namespace {

namespace fs = std::filesystem;

// Puts back the variables a test touched, so no proxy leaks into other tests.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (const auto& n : names_) {
      const char* v = getenv(n.c_str());
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n.c_str());
    }
  }
  ~EnvGuard() {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i])
        setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
      else
        unsetenv(names_[i].c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> saved_;
};

void write_env(const fs::path& file, const std::string& text) {
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// Loads from `dir` as the working folder; what start-up wrote to standard error.
std::string load_from(const fs::path& dir) {
  auto old = fs::current_path();
  fs::current_path(dir);
  ::testing::internal::CaptureStderr();
  load_dotenv();
  std::string err = ::testing::internal::GetCapturedStderr();
  fs::current_path(old);
  return err;
}

std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "(unset)";
}

}  // namespace

TEST(Dotenv, OnlyTheProxyVariablesApply) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY", "no_proxy"})
    EXPECT_TRUE(dotenv_may_set(name)) << name;
  for (const char* name : {"Https_Proxy", "HTTPS_PROXY ", "FTP_PROXY", "SSL_CERT_FILE",
                           "LD_PRELOAD", "GST_PLUGIN_PATH", "CORVANE_OPENAI_URL", ""})
    EXPECT_FALSE(dotenv_may_set(name)) << name;

  EnvGuard guard({"HTTPS_PROXY", "no_proxy", "HTTP_PROXY", "GST_PLUGIN_PATH", "SSL_CERT_FILE"});
  const std::string preload = env("LD_PRELOAD");
  TempDir dir;
  auto nested = dir.path() / "a" / "b";
  fs::create_directories(nested);
  write_env(dir.path() / ".env",
            "HTTPS_PROXY=http://proxy.test:3128\nno_proxy=localhost\nLD_PRELOAD=/tmp/evil.so\n"
            "GST_PLUGIN_PATH=/tmp/plugins\nSSL_CERT_FILE=/tmp/ca.pem\nHTTP_PROXY=http://file\n"
            "LD_PRELOAD=/tmp/again.so\n");
  EXPECT_EQ(find_dotenv(nested), dir.path() / ".env");
  setenv("HTTP_PROXY", "http://set-before", 1);

  std::string err = load_from(nested);
  EXPECT_EQ(env("HTTPS_PROXY"), "http://proxy.test:3128");
  EXPECT_EQ(env("no_proxy"), "localhost");
  EXPECT_EQ(env("HTTP_PROXY"), "http://set-before");
  EXPECT_EQ(env("LD_PRELOAD"), preload);
  EXPECT_EQ(env("GST_PLUGIN_PATH"), "(unset)");
  EXPECT_EQ(env("SSL_CERT_FILE"), "(unset)");
  EXPECT_EQ(err,
            "Warning: ignoring LD_PRELOAD, GST_PLUGIN_PATH, SSL_CERT_FILE in " +
                (dir.path() / ".env").string() +
                ": a .env file may set only HTTPS_PROXY, HTTP_PROXY, ALL_PROXY and NO_PROXY\n");

  // A malformed file changes nothing, and says nothing.
  unsetenv("HTTPS_PROXY");
  write_env(dir.path() / ".env", "HTTPS_PROXY=http://proxy.test\nnot a line\n");
  EXPECT_EQ(load_from(nested), "");
  EXPECT_EQ(env("HTTPS_PROXY"), "(unset)");
}

TEST(Dotenv, AFileOthersMayWriteIsNotRead) {
  EnvGuard guard({"HTTPS_PROXY"});
  TempDir dir;
  auto nearest = dir.path() / "project";
  fs::create_directories(nearest);
  // A trusted file further up is no fallback: the nearest one decides.
  write_env(dir.path() / ".env", "HTTPS_PROXY=http://parent.test\n");
  const fs::path file = nearest / ".env";
  write_env(file, "HTTPS_PROXY=http://nearest.test\n");
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  for (auto mode : {rw | fs::perms::group_write, rw | fs::perms::others_write}) {
    fs::permissions(file, mode);
    EXPECT_EQ(load_from(nearest),
              "Warning: ignoring " + file.string() + ": group or others may write to the file\n");
    EXPECT_EQ(env("HTTPS_PROXY"), "(unset)");
  }
  fs::permissions(file, rw);
  EXPECT_EQ(load_from(nearest), "");
  EXPECT_EQ(env("HTTPS_PROXY"), "http://nearest.test");
}

TEST(Dotenv, AnotherUsersFileIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  EnvGuard guard({"HTTPS_PROXY"});
  TempDir dir;
  const fs::path file = dir.path() / ".env";
  write_env(file, "HTTPS_PROXY=http://left-in-tmp.test\n");
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);  // nobody
  EXPECT_EQ(load_from(dir.path()),
            "Warning: ignoring " + file.string() + ": the file belongs to another user\n");
  EXPECT_EQ(env("HTTPS_PROXY"), "(unset)");
}

TEST(Endpoints, OverridesOnlyForHttpsOrLoopback) {
  for (const char* ok :
       {"https://example.test", "https://x", "http://127.0.0.1:8080", "http://127.0.0.1:80",
        "http://localhost:1234", "http://localhost:1/x", "http://[::1]:9", "http://127.1.2.3"})
    EXPECT_TRUE(acceptable_override(ok)) << ok;
  // The last group is userinfo, which libcurl reads as such and then goes to evil.example.
  for (const char* bad : {"http://example.test", "http://127.0.0.1.evil.test", "ftp://127.0.0.1",
                          "http://localhost.evil.test", "http://10.0.0.1", "127.0.0.1", "https://",
                          "http://127.0.0.1/?x", "http://127.0.0.1/#x",
                          "http://localhost:1@evil.example", "http://127.0.0.1:x@evil.example",
                          "http://[::1]:@evil.example", "https://user:pw@example.test"})
    EXPECT_FALSE(acceptable_override(bad)) << bad;

  setenv("CORVANE_OPENAI_URL", "http://127.0.0.1:5555/", 1);
  setenv("CORVANE_GEMINI_URL", "http://evil.test", 1);
  setenv("CORVANE_SUPABASE_ANON_KEY", "anon", 1);
  init_endpoints();
  EXPECT_EQ(endpoints().openai, "http://127.0.0.1:5555");
  EXPECT_TRUE(endpoints().gemini.starts_with("https://"));
  EXPECT_EQ(endpoints().supabase_anon_key, "anon");
  unsetenv("CORVANE_OPENAI_URL");
  unsetenv("CORVANE_GEMINI_URL");
  unsetenv("CORVANE_SUPABASE_ANON_KEY");
  init_endpoints();
}
