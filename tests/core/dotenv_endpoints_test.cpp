#include <gtest/gtest.h>

#include <fstream>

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

TEST(Dotenv, NearestFileLoadedWithoutOverwriting) {
  TempDir dir;
  auto nested = dir.path() / "a" / "b";
  std::filesystem::create_directories(nested);
  std::ofstream(dir.path() / ".env") << "CORVANE_T_NEW=from-file\nCORVANE_T_SET=from-file\n";
  EXPECT_EQ(find_dotenv(nested), dir.path() / ".env");
  setenv("CORVANE_T_SET", "kept", 1);
  unsetenv("CORVANE_T_NEW");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(nested);
  load_dotenv();
  std::filesystem::current_path(old);
  EXPECT_STREQ(getenv("CORVANE_T_NEW"), "from-file");
  EXPECT_STREQ(getenv("CORVANE_T_SET"), "kept");

  // A malformed file changes nothing.
  std::ofstream(dir.path() / ".env") << "CORVANE_T_BAD=1\nnot a line\n";
  std::filesystem::current_path(nested);
  load_dotenv();
  std::filesystem::current_path(old);
  EXPECT_EQ(getenv("CORVANE_T_BAD"), nullptr);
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
