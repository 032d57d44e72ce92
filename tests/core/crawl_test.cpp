/*
 * Tests how crawl answers are read, then the crawl_career_page and crawl_multiple_pages commands
 * from start to finish. The first tests call the parsing helpers directly with JSON. The Crawling
 * fixture sends the service's requests to two local fake servers and replaces its sleeps with a
 * recorder, so polls and back-offs take no real time. A test scripts the answer to the starting
 * POST and to the polling GETs, calls the command through the harness, and then checks the
 * listings or error text, the requests received and the recorded waits.
 */
#include "services/crawl.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"
#include "net/endpoints.hpp"
#include "services/linkedin.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::StartsWith;

TEST(CrawlAnswers, JobIdentifier) {
  struct Case {
    const char* answer;
    std::optional<std::string> expected;
  };
  // "result" may be the identifier itself or an object holding it. Inside an object "jobId" is
  // preferred to "id", and the top level is read when "result" yields nothing. A number is not
  // accepted as an identifier, and an answer that is not an object has none.
  const Case cases[] = {
      {R"({"success":true,"result":"job-1"})", "job-1"},
      {R"({"result":{"id":"job-2","status":"running"}})", "job-2"},
      {R"({"result":{"jobId":"job-3","id":"other"}})", "job-3"},
      // A present but unusable "jobId" hides "id"; the top level is still read.
      {R"({"result":{"jobId":null,"id":"hidden"},"id":"top"})", "top"},
      {R"({"jobId":"top-job","id":"x"})", "top-job"},
      {R"({"result":{"id":7}})", std::nullopt},
      {R"({"result":{"pages":[]}})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(crawl::job_id_in(json::parse(c.answer)), c.expected) << c.answer;
}

TEST(CrawlAnswers, StatusAndPages) {
  EXPECT_EQ(crawl::status_in(json::parse(R"({"result":{"status":"completed"},"status":"x"})")),
            "completed");
  EXPECT_EQ(crawl::status_in(json::parse(R"({"result":{},"status":"running"})")), "running");
  // A status of the wrong type under "result" hides the one at the top level, so this is "unknown"
  // and not "done". In the case above "result" has no status at all, and the top level is used.
  EXPECT_EQ(crawl::status_in(json::parse(R"({"result":{"status":3},"status":"done"})")), "unknown");
  EXPECT_EQ(crawl::status_in(json::parse(R"({"success":true})")), "unknown");

  using Pages = crawl::Pages;
  struct Case {
    const char* answer;
    std::optional<Pages> expected;
  };
  const CrawlPage a{"https://a", "# A", std::nullopt};
  // No value and an empty list mean different things: the first says the answer holds no page
  // list, the second that a list was there but gave no pages. Lists under "result" come before
  // those at the top level, and a null "pages" is passed over in favour of "records". One
  // malformed entry discards the whole list, including its good entries.
  const Case cases[] = {
      {R"({"result":{"pages":[{"url":"https://a","markdown":"# A"}]},"pages":[],"data":[]})",
       Pages{a}},
      {R"({"pages":[{"url":"https://a","markdown":"# A","html":null}],"data":[]})", Pages{a}},
      {R"({"data":[{"url":"https://a","markdown":"# A","status":"completed"}]})", Pages{a}},
      {R"({"result":{"id":"j","records":[{"url":"https://a","markdown":"# A","status":"completed"}]}})",
       Pages{a}},
      {R"({"result":{"entries":[{"url":"https://a","markdown":"# A"}]}})", Pages{a}},
      {R"({"result":{"pages":null,"records":[{"url":"https://a","markdown":"# A"}]}})", Pages{a}},
      {R"({"result":{"records":[{"html":"<p>"},{}]}})",
       Pages{{std::nullopt, std::nullopt, "<p>"}, {std::nullopt, std::nullopt, std::nullopt}}},
      // An unreadable list gives no pages rather than an error.
      {R"({"result":{"records":[{"markdown":"# A"},{"markdown":5}]}})", Pages{}},
      {R"({"pages":"not a list"})", Pages{}},
      {R"({"result":"job-1"})", std::nullopt},
      {R"({"result":{"status":"running"}})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(crawl::pages_in(json::parse(c.answer)), c.expected) << c.answer;
}

TEST(CrawlRequestBody, MembersInOrderAndUnsetOnesOmitted) {
  // Compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(
      crawl::request_body({"https://acme.example/careers", 10, 1}).dump(),
      R"({"url":"https://acme.example/careers","limit":10,"depth":1,"formats":["markdown"]})");
  EXPECT_EQ(crawl::request_body({"u", std::nullopt, std::nullopt}).dump(),
            R"({"url":"u","formats":["markdown"]})");
  // Characters that would end or split a path segment are percent-encoded, as is the space.
  EXPECT_EQ(crawl::path_segment("a/b?c#d e"), "a%2Fb%3Fc%23d%20e");
  // Credentials are passed on as they were entered: the spaces are not trimmed and an empty token
  // is not an error at this point.
  auto creds = crawl::resolve_credentials(" acc ", "");
  EXPECT_EQ(creds.account_id, " acc ");
  EXPECT_EQ(creds.api_token, "");
}

// Sends the whole body as one chunk.
testing::Script json_answer(int status, const std::string& body) {
  testing::Script s;
  s.status = status;
  s.content_type = "application/json";
  s.chunks = {body};
  return s;
}

std::string records_answer(const std::string& status, const std::vector<std::string>& markdown) {
  // Each record says "completed" whatever the job's own status is, so a running job can already
  // carry finished records.
  json records = json::array();
  for (const auto& md : markdown)
    records.push_back(
        {{"url", "https://acme.example/x"}, {"status", "completed"}, {"markdown", md}});
  return json{{"success", true},
              {"result", {{"id", "job-1"}, {"status", status}, {"records", records}}}}
      .dump();
}

class Crawling : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoints are global to the process, so the old ones are kept for TearDown to put back.
    saved_ = endpoints();
    Endpoints e = saved_;
    e.cloudflare = cloudflare_.url();
    e.linkedin = linkedin_.url();
    set_endpoints_for_test(e);
    // The hook takes the place of the real sleep and captures `this`. TearDown has to remove it
    // before the fixture is destroyed, or a later crawl would write to a dead object.
    crawl::set_sleep_for_test([this](milliseconds d) { waits_.push_back(d); });
    linkedin::set_sleep_for_test([](milliseconds) {});
    credentials("acc-1", "tok-1");
  }
  void TearDown() override {
    crawl::set_sleep_for_test(nullptr);
    linkedin::set_sleep_for_test(nullptr);
    set_endpoints_for_test(saved_);
  }
  void credentials(const std::string& account, const std::string& token) {
    // Works on a copy of the settings and stores it back, leaving the other settings as they were.
    AppSettings s = h_.state.settings.get();
    s.cloudflareAccountId = account;
    s.cloudflareApiToken = token;
    h_.state.settings.set(s);
  }
  // POSTs get `start`; the n-th GET (from 0) gets polls[n], or the last one.
  void serve(testing::Script start, std::vector<testing::Script> polls = {}) {
    // The counter is behind a shared pointer because the lambda is not mutable and could not
    // change a captured number. Each call of serve() makes a new counter, so polls start again
    // from the first script.
    cloudflare_.respond_with(
        [start, polls, n = std::make_shared<size_t>(0)](const testing::RecordedRequest& req) {
          if (req.method == "POST") return start;
          size_t i = (*n)++;
          // With three scripts the GETs receive numbers 0, 1, 2 and then 2 again for as long as
          // the crawl keeps asking. Without scripts a poll gets a 404, which ends the crawl.
          return polls.empty() ? json_answer(404, "{}") : polls[std::min(i, polls.size() - 1)];
        });
  }
  CommandResult crawl_page(const std::string& url, const std::string& company = "Acme") {
    return h_.call("crawl_career_page", {{"url", url}, {"company", company}});
  }
  static std::vector<std::string> titles(const json& listings) {
    std::vector<std::string> out;
    for (const auto& l : listings) out.push_back(l["title"]);
    return out;
  }

  Endpoints saved_;
  testing::FakeProvider cloudflare_;
  testing::FakeProvider linkedin_;
  std::vector<milliseconds> waits_;
  testing::Harness h_;
};

TEST_F(Crawling, SynchronousAnswerIsParsedWithoutPolling) {
  // The page that has HTML but no markdown gives no listing. The last page has no address of its
  // own, and its relative link is resolved against the address of the crawl.
  serve(json_answer(200, R"({"success":true,"result":{"pages":[
      {"url":"https://acme.example/careers/eng","markdown":"[Backend Engineer](/jobs/1) - Remote"},
      {"url":"https://acme.example/blog","html":"<p>no md</p>"},
      {"markdown":"[Data Analyst](/careers/data-analyst) Berlin, Germany"}]}})"));
  auto result = crawl_page("https://acme.example/careers");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, nlohmann::ordered_json::parse(R"([
    {"title":"Backend Engineer","company":"Acme","location":"Remote","url":"https://acme.example/jobs/1","department":null,"source":"crawled"},
    {"title":"Data Analyst","company":"Acme","location":"Berlin, Germany","url":"https://acme.example/careers/data-analyst","department":null,"source":"crawled"}
  ])"));

  auto requests = cloudflare_.requests();
  // Pages in the answer to the POST finish the crawl, so no GET follows and nothing is waited for.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/client/v4/accounts/acc-1/browser-rendering/crawl");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(
      requests[0].body,
      R"({"url":"https://acme.example/careers","limit":10,"depth":1,"formats":["markdown"]})");
  EXPECT_TRUE(waits_.empty());
}

TEST_F(Crawling, PollsUntilCompletedAndReadsRecords) {
  // The heading above the links becomes the department of the listings under it.
  const std::string board =
      "## Engineering\n[SRE](https://boards.greenhouse.io/acme/jobs/1) Remote\n"
      "[Backend](https://boards.greenhouse.io/acme/jobs/2) Remote\n";
  // The first poll already holds a record, but its job is still running. Its listing must not
  // appear in the result, which is taken from the completed answer alone.
  serve(json_answer(200, R"({"success":true,"result":"job-1"})"),
        {json_answer(200, records_answer("running",
                                         {"[Ignored](https://boards.greenhouse.io/acme/jobs/9)"})),
         json_answer(200, records_answer("completed",
                                         {board,
                                          "[Backend](https://boards.greenhouse.io/acme/jobs/2)\n"
                                          "[SRE](https://boards.greenhouse.io/acme/jobs/1)"}))});
  auto result = crawl_page("https://boards.greenhouse.io/acme");
  ASSERT_TRUE(result) << result.error();
  // The second page's first listing repeats the one before it; the second SRE is
  // not adjacent to the first and stays.
  EXPECT_EQ(titles(*result), (std::vector<std::string>{"SRE", "Backend", "SRE"}));
  EXPECT_EQ((*result)[0]["department"], "Engineering");
  EXPECT_EQ((*result)[0]["source"], "greenhouse");

  auto requests = cloudflare_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, "/client/v4/accounts/acc-1/browser-rendering/crawl/job-1");
    EXPECT_EQ(requests[i].header("authorization"), "Bearer tok-1");
  }
  // There is a wait before each poll, the first included: two polls, two waits.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{seconds(2), seconds(2)}));
}

TEST_F(Crawling, FinishedAndFailedStatuses) {
  struct Case {
    const char* poll;
    std::variant<size_t, std::string> expected;  // listings or error
  };
  // "complete" and "done" end a crawl just as "completed" does, and an empty list is a success
  // without listings. The first case uses the delimiter J because its markdown contains a bracket
  // followed by a quote, which would end a plain raw string. The parse error is compared by its
  // start, since the rest depends on the JSON library.
  const Case cases[] = {
      {R"J({"result":{"status":"complete","entries":[{"markdown":"[Open role](/jobs/1)"}]}})J",
       size_t{1}},
      {R"({"status":"done","data":[]})", size_t{0}},
      {R"({"result":{"status":"error"}})", std::string("Crawl job failed")},
      {R"({"result":{"status":"failed","records":[]}})", std::string("Crawl job failed")},
      {"<html>gateway</html>", std::string("Failed to parse poll response: ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.poll);
    serve(json_answer(200, R"({"result":{"id":"j"}})"), {json_answer(200, c.poll)});
    auto result = crawl_page("https://acme.example/careers");
    if (std::holds_alternative<size_t>(c.expected)) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->size(), std::get<size_t>(c.expected));
    } else {
      ASSERT_FALSE(result);
      // The whole message or its beginning, depending on the case.
      EXPECT_THAT(result.error(), StartsWith(std::get<std::string>(c.expected)));
    }
  }
}

TEST_F(Crawling, GivesUpAfterThirtyUnfinishedPolls) {
  // Rate limits and server faults are asked again, within the same thirty polls.
  serve(json_answer(200, R"({"result":"job-1"})"),
        {json_answer(200, R"({"result":{"status":"running"}})"),
         json_answer(429, R"({"errors":[]})"), json_answer(500, R"({"errors":[]})")});
  // The polls see one running job, one 429 and then the 500 again and again, as serve() repeats
  // its last script.
  auto result = crawl_page("https://acme.example/careers");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Crawl timed out after 60 seconds");
  // One POST and thirty GETs. Thirty waits of 2 seconds make the 60 seconds of the message, so the
  // limit and the text belong together.
  EXPECT_EQ(cloudflare_.requests().size(), 31u);
  EXPECT_EQ(waits_, std::vector<milliseconds>(30, seconds(2)));
}

TEST_F(Crawling, PollStatuses) {
  // A refused poll ends the crawl at once; a rate limit or server fault is polled again.
  for (int status : {401, 403, 404}) {
    SCOPED_TRACE(status);
    // The fixture lives through the whole loop, so waits of the previous status have to be cleared
    // before counting.
    waits_.clear();
    serve(json_answer(200, R"({"result":"job-1"})"), {json_answer(status, R"({"errors":["no"]})")});
    auto result = crawl_page("https://acme.example/careers");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fmt::format("Crawl failed: HTTP {} {}: {}", status,
                                          net::reason_phrase(status), R"({"errors":["no"]})"));
    // A single wait shows that there was a single poll.
    EXPECT_EQ(waits_.size(), 1u);
  }
  for (int status : {429, 500, 503}) {
    SCOPED_TRACE(status);
    waits_.clear();
    serve(json_answer(200, R"({"result":"job-1"})"),
          {json_answer(status, "busy"), json_answer(status, "busy"),
           json_answer(200, records_answer("completed", {"[Open role](/jobs/1)"}))});
    auto result = crawl_page("https://acme.example/careers");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->size(), 1u);
    // Two busy answers and the completed one, with the same wait before each; polls do not back
    // off.
    EXPECT_EQ(waits_.size(), 3u);
  }
}

TEST_F(Crawling, StartBacksOffOnRateLimits) {
  // Shared with the server's handler, so the test can read how many POSTs arrived after the crawl
  // has ended.
  auto posts = std::make_shared<int>(0);
  auto answer_after = [&](int limited) {
    *posts = 0;
    cloudflare_.respond_with([posts, limited](const testing::RecordedRequest& req) {
      if (req.method == "GET")
        return json_answer(200, records_answer("completed", {"[Open role](/jobs/1)"}));
      // With `limited` at 3, POSTs 1 to 3 are turned away and the fourth gets a job identifier.
      return ++*posts <= limited ? json_answer(429, R"({"errors":[{"message":"Rate limited"}]})")
                                 : json_answer(200, R"({"result":"job-7"})");
    });
  };

  answer_after(3);
  auto result = crawl_page("https://acme.example/careers");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->size(), 1u);
  EXPECT_EQ(*posts, 4);
  // The wait doubles after each rate-limited start: 5, 10, 20 seconds. The last 2 seconds are the
  // wait before the poll.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{seconds(5), seconds(10), seconds(20), seconds(2)}));

  waits_.clear();
  // One refusal more than the retries allow. The fourth POST is the last, and its error is
  // returned without another wait.
  answer_after(4);
  result = crawl_page("https://acme.example/careers");
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      R"(Cloudflare API error (429 Too Many Requests): {"errors":[{"message":"Rate limited"}]})");
  EXPECT_EQ(*posts, 4);
  EXPECT_EQ(waits_, (std::vector<milliseconds>{seconds(5), seconds(10), seconds(20)}));
}

TEST_F(Crawling, EmptyCredentialsReachTheServiceAndItsAnswerIsShown) {
  const std::string denied =
      R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}],"messages":[],"result":null})";
  cloudflare_.respond_with([&](const testing::RecordedRequest& req) {
    // Longer than the bare scheme means that a token follows it. An empty token therefore gets the
    // 401.
    bool authorised = req.header("authorization").size() > std::string("Bearer ").size();
    return authorised ? json_answer(200, R"({"result":"j"})") : json_answer(401, denied);
  });
  credentials("", "");
  auto result = crawl_page("https://acme.example/careers");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cloudflare API error (401 Unauthorized): " + denied);
  ASSERT_EQ(cloudflare_.requests().size(), 1u);
  // The empty account leaves two slashes in a row. The command does not check for missing
  // credentials itself; the user sees the service's own answer.
  EXPECT_EQ(cloudflare_.requests()[0].target, "/client/v4/accounts//browser-rendering/crawl");
}

TEST_F(Crawling, IdentifiersStayWithinTheirPathSegments) {
  // Both the account and the job identifier below contain slashes, dots and a question mark. Once
  // the slashes are encoded, the dots are plain text inside one segment and cannot lead to another
  // path, and the question mark cannot start a query.
  credentials("acc/../other?x=1", "tok");
  serve(json_answer(200, R"({"result":"job/../../x?y"})"),
        {json_answer(200, R"({"result":{"status":"completed","records":[]}})")});
  auto result = crawl_page("https://acme.example/careers");
  ASSERT_TRUE(result) << result.error();
  auto requests = cloudflare_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target,
            "/client/v4/accounts/acc%2F..%2Fother%3Fx%3D1/browser-rendering/crawl");
  EXPECT_EQ(
      requests[1].target,
      "/client/v4/accounts/acc%2F..%2Fother%3Fx%3D1/browser-rendering/crawl/job%2F..%2F..%2Fx%3Fy");
}

TEST_F(Crawling, StartFailures) {
  struct Case {
    testing::Script start;
    std::string expected;  // prefix of the error
  };
  // The connection breaks in the middle of the body. This has to be reported as a failed read, not
  // as the parse error that the half-finished JSON would cause.
  testing::Script dropped = json_answer(200, R"({"result":)");
  dropped.ending = testing::Script::Ending::Drop;
  const Case cases[] = {
      {json_answer(200, "not json"), "Failed to parse response: "},
      {json_answer(200, R"({"success":true,"result":{"status":"queued"}})"),
       R"(Could not extract job ID from response: {"success":true,"result":{"status":"queued"}})"},
      {json_answer(500, "upstream broke"),
       "Cloudflare API error (500 Internal Server Error): upstream broke"},
      {dropped, "Failed to read response: "},
  };
  for (const auto& c : cases) {
    // serve() without polls is enough, because each of these crawls fails before it has a job to
    // ask about.
    serve(c.start);
    auto result = crawl_page("https://acme.example/careers");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith(c.expected));
  }

  testing::Script poll_dropped = json_answer(200, R"({"result":)");
  poll_dropped.ending = testing::Script::Ending::Drop;
  // A broken read during polling ends the crawl with its own text. It is not asked again like a
  // 429 or a 500, which would end in the timeout message here.
  serve(json_answer(200, R"({"result":"j"})"), {poll_dropped});
  auto result = crawl_page("https://acme.example/careers");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Failed to read poll response: "));

  // Starts from the current endpoints so that the LinkedIn one stays on its fake. The new address
  // is one where no server is expected to listen, so the connection itself fails. TearDown
  // restores the saved endpoints.
  Endpoints e = endpoints();
  e.cloudflare = "http://127.0.0.1:1";
  set_endpoints_for_test(e);
  result = crawl_page("https://acme.example/careers");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Request failed: "));
}

std::string linkedin_card(const std::string& title, const std::string& url) {
  // The link carries a tracking query, which the expected listing no longer has.
  return "<li><div class=\"base-card\"><a class=\"base-card__full-link\" href=\"" + url +
         "?trk=x\"></a><h3 class=\"base-search-card__title\">" + title + "</h3></div></li>";
}

TEST_F(Crawling, LinkedInAddressesAreSearchedNotCrawled) {
  linkedin_.respond_with([](const testing::RecordedRequest& req) {
    testing::Script s = json_answer(200, "");
    s.content_type = "text/html";
    // Later result pages come back empty, and the search stops at the first of them. This accounts
    // for the two requests counted below.
    if (req.target.find("start=0") != std::string::npos)
      s.chunks = {linkedin_card("Data Engineer", "https://www.linkedin.com/jobs/view/de-1")};
    return s;
  });
  auto result = crawl_page("https://www.linkedin.com/company/acme-corp/jobs", "Acme Corp");
  ASSERT_TRUE(result) << result.error();
  // The company is "acme corp", made from "acme-corp" in the address, and not the "Acme Corp"
  // passed to the command. The same words are the search's keywords.
  EXPECT_EQ(*result, nlohmann::ordered_json::parse(
                         R"([{"title":"Data Engineer","company":"acme corp","location":"",
      "url":"https://www.linkedin.com/jobs/view/de-1","department":null,"source":"linkedin"}])"));
  EXPECT_TRUE(cloudflare_.requests().empty());
  ASSERT_EQ(linkedin_.requests().size(), 2u);
  EXPECT_EQ(linkedin_.requests()[0].target,
            "/jobs-guest/jobs/api/seeMoreJobPostings/search?start=0&keywords=acme%20corp");
}

TEST_F(Crawling, MultiplePagesSkipFailingSites) {
  // Polls would get a 500, but the good site answers with its pages at once and the bad one fails
  // on its POST, so no poll takes place.
  cloudflare_.respond_with([](const testing::RecordedRequest& req) {
    if (req.method == "GET") return json_answer(500, "{}");
    if (req.body.find("bad.example") != std::string::npos) return json_answer(500, "oops");
    // In a raw string the \n stays as two characters, which the JSON parser then turns into the
    // line break between the two links.
    return json_answer(200, R"({"result":{"pages":[{"markdown":
        "[Platform Engineer](/careers/pe) Remote\n[Platform Engineer](/careers/pe) Remote"}]}})");
  });
  linkedin_.respond(json_answer(503, "down"));
  ::testing::internal::CaptureStderr();
  auto result = h_.call("crawl_multiple_pages", json::parse(R"({"pages":[
      ["https://bad.example/careers", "Bad"],
      ["https://good.example/careers", "Good"],
      ["https://www.linkedin.com/company/globex", "Globex"],
      ["https://good.example/careers", "Good"]]})"));
  // Read before the first assertion, since a failed ASSERT returns from the test and would leave
  // stderr captured.
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  // The repeat within a page and the repeat across the last two sites are adjacent.
  EXPECT_EQ(*result, nlohmann::ordered_json::parse(
                         R"([{"title":"Platform Engineer","company":"Good","location":"Remote",
      "url":"https://good.example/careers/pe","department":null,"source":"crawled"}])"));
  // Failed sites are logged in the order they were asked for, while the command as a whole still
  // succeeds.
  EXPECT_EQ(
      log,
      "Failed to crawl https://bad.example/careers: Cloudflare API error (500 Internal Server "
      "Error): oops\n"
      "Failed to crawl https://www.linkedin.com/company/globex: LinkedIn API error (503 Service "
      "Unavailable)\n");
  // A 500 on the start is final for that site: it has neither the back-off of a 429 nor a wait for
  // a poll.
  EXPECT_TRUE(waits_.empty());
}

}  // namespace
}  // namespace corvane
