// Other clients and the page's tables read the records the commands return with
// their keys in the documented order: one table, every record of every command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"
#include "services/crawl.hpp"
#include "services/linkedin.hpp"
#include "services/web_search.hpp"

using namespace corvane;
using namespace corvane::testing;
using nlohmann::json;
using nlohmann::ordered_json;
using Keys = std::vector<std::string>;

namespace {

// The whole body goes out as one chunk. HTML is the default type, so the JSON reply has to name
// its own.
Script page(std::string body, std::string type = "text/html") {
  Script s;
  s.content_type = std::move(type);
  s.chunks = {std::move(body)};
  return s;
}

// ordered_json walks its keys in insertion order, so the list shows the order in which the record
// was built. A plain json would sort them by name and hide a wrong order.
Keys keys_of(const ordered_json& record) {
  Keys out;
  for (const auto& [key, value] : record.items()) out.push_back(key);
  return out;
}

const Keys kListing = {"title", "company", "location", "url", "department", "source"};

}  // namespace

// Runs each row of one table through a single harness, with fakes in place of three remote
// services. The key lists are compared whole, so a missing, extra or moved key fails alike.
TEST(RecordKeys, EveryRecordInItsDocumentedOrder) {
  FakeProvider ddg, linkedin, cloudflare;
  ddg.respond(page(read_file(fixture_path("ddg/lofi__duckduckgo_html_foo.html"))));
  const std::string board =
      read_file(fixture_path("linkedin/jobradar__linkedin_seeMoreJobPostings.html"));
  // The first request gets the job board and each later one an empty page, so the listings come
  // back once however many pages are asked for. The count sits behind a shared_ptr because the
  // captures of this lambda are const, and copies of it share the count.
  linkedin.respond_with([board, n = std::make_shared<int>(0)](const RecordedRequest&) {
    return page((*n)++ == 0 ? board : "");
  });
  cloudflare.respond(
      page(R"({"result":{"pages":[{"markdown":"[Backend Engineer](/jobs/1) - Remote"}]}})",
           "application/json"));
  // Starts from the current endpoints and swaps three, so the others keep their values.
  Endpoints saved = endpoints(), e = saved;
  e.duckduckgo = ddg.url();
  e.linkedin = linkedin.url();
  e.cloudflare = cloudflare.url();
  set_endpoints_for_test(e);
  // The pauses become empty calls, so the test does not spend them for real.
  web_search::set_sleep_for_test([](std::chrono::milliseconds) {});
  linkedin::set_sleep_for_test([](std::chrono::milliseconds) {});
  crawl::set_sleep_for_test([](std::chrono::milliseconds) {});

  struct Row {
    const char* command;
    json args;
    const char* record;
    // Picks the records of that kind out of the result.
    std::function<std::vector<ordered_json>(const ordered_json&)> records;
    Keys keys;
  };
  auto elements = [](const ordered_json& r) {
    return std::vector<ordered_json>(r.begin(), r.end());
  };
  // Hits are grouped by query, so the groups are joined into one list: two queries with three hits
  // each give six records.
  auto hits = [](const ordered_json& r) {
    std::vector<ordered_json> out;
    for (const auto& query : r)
      for (const auto& hit : query["results"]) out.push_back(hit);
    return out;
  };
  auto whole = [](const ordered_json& r) { return std::vector<ordered_json>{r}; };
  auto hotkeys = [](const ordered_json& r) { return std::vector<ordered_json>{r["hotkeys"]}; };
  const Keys settings = {
      "anthropicKey",       "geminiKey",        "openaiKey",        "cloudflareAccountId",
      "cloudflareApiToken", "selectedModel",    "hotkeys",          "localBaseUrl",
      "localKey",           "localModel",       "transcriptionUrl", "transcriptionKey",
      "callAudioSource",    "microphoneSource", "endSilenceMs",     "transcribeUser"};
  const json company = {{"company", "Acme"}, {"role", ""}};
  // The page pairs spell out json::array because nlohmann reads a braced list of pairs that start
  // with a string as an object: the address would become a key and "Acme" its value.
  const std::vector<Row> rows = {
      {"search_company", company, "WebSearchResults", elements, {"query", "results"}},
      {"search_company", company, "SearchResult", hits, {"title", "snippet", "url"}},
      {"search_web",
       {{"name", "Ann"}, {"company", "Acme"}, {"role", ""}},
       "SearchResult",
       hits,
       {"title", "snippet", "url"}},
      {"search_linkedin",
       {{"keywords", "engineer"}, {"location", "Berlin"}},
       "ParsedJobListing",
       elements,
       kListing},
      {"crawl_career_page",
       {{"url", "https://acme.example/careers"}, {"company", "Acme"}},
       "ParsedJobListing",
       elements,
       kListing},
      {"crawl_multiple_pages",
       {{"pages", json::array({json::array({"https://acme.example/careers", "Acme"})})}},
       "ParsedJobListing",
       elements,
       kListing},
      {"load_settings", json::object(), "AppSettings", whole, settings},
      {"load_settings",
       json::object(),
       "HotkeyConfig",
       hotkeys,
       {"toggleOverlay", "captureScreen", "toggleMic", "toggleListening"}},
  };
  Harness h;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.record);
    auto result = h.call(row.command, row.args);
    ASSERT_TRUE(result) << result.error();
    auto records = row.records(*result);
    // An empty result would otherwise pass, since the loop below would compare nothing.
    ASSERT_FALSE(records.empty()) << result->dump();
    for (const auto& record : records) EXPECT_EQ(keys_of(record), row.keys) << record.dump();
  }

  web_search::set_sleep_for_test(nullptr);
  linkedin::set_sleep_for_test(nullptr);
  crawl::set_sleep_for_test(nullptr);
  set_endpoints_for_test(saved);
}
