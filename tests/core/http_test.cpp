/*
 * Checks the HTTP client by running real requests against a scripted fake server. A typical test
 * fills a Script with a status, body pieces and an ending, hands it to a FakeProvider, makes the
 * call, and then looks at the response, the error or the requests the fake recorded. net::perform
 * gathers the body into the response, while net::perform_streaming passes a successful body to
 * callbacks as it arrives. A failure status from the server is still a completed call; only
 * transport problems and rejected requests come back as an error string.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/testkit.hpp"
#include "fakes/fake_ai_provider.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Sets (or unsets, for nullptr) an environment variable for the scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, because setenv and unsetenv may
  // invalidate the pointer that getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // A variable that did not exist before is removed again instead of being left behind empty.
  // Several objects in one scope are undone in reverse order of construction.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty means that the variable was not set at all, which differs from being set to an empty
  // string.
  std::optional<std::string> old_;
};

net::Request get(const std::string& url) {
  net::Request r;
  r.url = url;
  return r;
}

TEST(Http, ReasonPhrasesComeFromTheTable) {
  EXPECT_EQ(net::reason_phrase(200), "OK");
  EXPECT_EQ(net::reason_phrase(401), "Unauthorized");
  EXPECT_EQ(net::reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(net::reason_phrase(500), "Internal Server Error");
  // 529 has no phrase in the table. status_line() must then leave out the separating space too,
  // giving "529" and not "529 ".
  EXPECT_EQ(net::reason_phrase(529), "");
  net::Response r;
  r.status = 429;
  EXPECT_EQ(r.status_line(), "429 Too Many Requests");
  r.status = 529;
  EXPECT_EQ(r.status_line(), "529");
}

TEST(Http, ServerReasonTextIsReplacedByTheStandardPhrase) {
  // HTTP/1.1 servers may send any reason text (cpp-httplib sends its own); the
  // client reports the registered phrase, as it must for HTTP/2 which has none.
  FakeProvider fake;
  Script s;
  s.status = 503;
  s.chunks = {"down"};
  fake.respond(s);
  auto r = net::perform(get(fake.url() + "/x"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->reason, "Service Unavailable");
  EXPECT_EQ(r->body, "down");
  // The call itself succeeded, so the result holds a response; only ok() tells the caller that 503
  // is a failure.
  EXPECT_FALSE(r->ok());
}

TEST(Http, SuccessBodyReachesTheCallbackWhileItArrives) {
  FakeProvider fake;
  // Guards the two variables that the server's before_write hook and the client's on_chunk
  // callback write while the call is running.
  std::mutex m;
  Clock::time_point second_written{};
  std::vector<std::pair<std::string, Clock::time_point>> received;
  Script s;
  s.chunks = {"first", "second"};
  // The pause separates the two writes clearly. A client that held the body back until the end
  // would deliver "first" after second_written, and the time comparison below would fail.
  s.gap = 300ms;
  s.before_write = [&](size_t i) {
    std::lock_guard lock(m);
    if (i == 1) second_written = Clock::now();
  };
  fake.respond(s);
  long seen_status = 0;
  net::Streaming st;
  st.on_status = [&](long code) {
    seen_status = code;
    return true;
  };
  st.on_chunk = [&](std::string_view chunk) {
    std::lock_guard lock(m);
    // The view is copied, so the later checks do not depend on the buffer behind it still being
    // there.
    received.emplace_back(std::string(chunk), Clock::now());
    return true;
  };
  auto r = net::perform_streaming(get(fake.url() + "/stream"), st);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(seen_status, 200);
  // Pieces given to on_chunk are not collected a second time in the response.
  EXPECT_TRUE(r->body.empty());
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].first, "first");
  EXPECT_EQ(received[1].first, "second");
  // The first piece was in the caller's hands before the server wrote the second.
  EXPECT_LT(received[0].second, second_written);
  // The comparison is case-sensitive, so it passes only if the header name is reported in lower
  // case. The script sets no content type, so the expected value is the fake's default.
  bool lower_cased = false;
  for (const auto& [name, value] : r->headers)
    if (name == "content-type" && value == "text/event-stream") lower_cased = true;
  EXPECT_TRUE(lower_cased);
}

TEST(Http, ErrorStatusBodyIsCollectedNotStreamed) {
  FakeProvider fake;
  Script s;
  s.status = 429;
  s.content_type = "application/json";
  // The JSON is cut in two so that the check on the body also proves that the pieces are joined in
  // order.
  s.chunks = {"{\"error\":", "\"slow down\"}"};
  fake.respond(s);
  int chunks = 0;
  net::Streaming st;
  st.on_chunk = [&](std::string_view) {
    ++chunks;
    return true;
  };
  auto r = net::perform_streaming(get(fake.url()), st);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status_line(), "429 Too Many Requests");
  EXPECT_EQ(r->body, "{\"error\":\"slow down\"}");
  EXPECT_EQ(chunks, 0);
}

TEST(Http, TransportFailuresAreDescribed) {
  // A port nothing listens on: take one from a fake that is gone again.
  std::string closed;
  {
    FakeProvider gone;
    closed = gone.url();
  }
  auto refused = net::perform(get(closed + "/x"));
  ASSERT_FALSE(refused);
  // This is libcurl's own wording, as are "transfer closed" and "Operation too slow" in later
  // tests.
  EXPECT_NE(refused.error().find("Couldn't connect to server"), std::string::npos)
      << refused.error();

  auto ftp = net::perform(get("ftp://127.0.0.1/x"));
  ASSERT_FALSE(ftp);
  EXPECT_NE(ftp.error().find("ftp"), std::string::npos) << ftp.error();

  // The bracket of the IPv6 address is never closed, so the address has no usable host. Only the
  // presence of a message is required, not its wording.
  auto malformed = net::perform(get("http://[::1/x"));
  ASSERT_FALSE(malformed);
  EXPECT_FALSE(malformed.error().empty());
}

TEST(Http, ADroppedConnectionFailsAfterTheDeliveredPieces) {
  FakeProvider fake;
  Script s;
  s.chunks = {"kept"};
  // The connection ends before the body is complete. The caller has already received "kept" by
  // then, so code that uses streaming must expect an error after good data.
  s.ending = Script::Ending::Drop;
  fake.respond(s);
  std::string got;
  net::Streaming st;
  st.on_chunk = [&](std::string_view c) {
    got.append(c);
    return true;
  };
  auto r = net::perform_streaming(get(fake.url()), st);
  ASSERT_FALSE(r);
  EXPECT_EQ(got, "kept");
  EXPECT_NE(r.error().find("transfer closed"), std::string::npos) << r.error();
}

TEST(Http, StoppingFromTheCallbackEndsTheCallWithoutError) {
  FakeProvider fake;
  Script s;
  s.chunks = {"one"};
  s.ending = Script::Ending::Hang;  // the body would never end
  fake.respond(s);
  net::Streaming st;
  // Returning false ends the transfer. As the server hangs, the call could not finish normally,
  // and the result must still count as a success.
  st.on_chunk = [](std::string_view) { return false; };
  auto r = net::perform_streaming(get(fake.url()), st);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);

  // A server that answers only headers: the status is known without any body.
  Script headers_only;
  headers_only.status = 202;
  headers_only.ending = Script::Ending::Hang;
  fake.respond(headers_only);
  long seen = 0;
  net::Streaming status_only;
  // Returning false from on_status ends the call before any body piece, with the status already
  // stored in the response.
  status_only.on_status = [&](long code) {
    seen = code;
    return false;
  };
  r = net::perform_streaming(get(fake.url()), status_only);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(seen, 202);
  EXPECT_EQ(r->status_line(), "202 Accepted");
}

TEST(Http, ASilentPeerIsGivenUpAfterTheIdleLimit) {
  FakeProvider fake;
  Script s;  // headers, then nothing
  s.ending = Script::Ending::Hang;
  fake.respond(s);
  auto req = get(fake.url());
  // The limit is shortened to keep the test quick. The callback below always returns true, so only
  // this limit can end the call.
  req.idle_timeout = 1s;
  net::Streaming st;
  st.on_chunk = [](std::string_view) { return true; };
  auto r = net::perform_streaming(req, st);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Operation too slow"), std::string::npos) << r.error();
}

TEST(Http, RequestsCarryHeadersJsonAndMultipartBodies) {
  FakeProvider fake;
  Script ok;
  ok.chunks = {"ok"};
  fake.respond(ok);

  net::Request json_req;
  json_req.method = "POST";
  json_req.url = fake.url() + "/v1/things?a=1";
  json_req.headers = {{"content-type", "application/json"}, {"X-Custom", "v 1"}};
  json_req.body = std::string(70000, 'j');  // large enough that curl would ask for 100-continue
  ASSERT_TRUE(net::perform(json_req));

  net::Request form;
  form.method = "POST";
  form.url = fake.url() + "/upload";
  // The explicit length 3 matters: the content starts with a zero byte, and a string built from
  // the bare literal would be empty.
  form.multipart = {{"file", std::string("\x00\x01\x02", 3), "a.bin", "application/octet-stream"},
                    {"model", "m", std::nullopt, std::nullopt},
                    {"language", "en", std::nullopt, std::nullopt}};
  ASSERT_TRUE(net::perform(form));

  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/things?a=1");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].header("x-custom"), "v 1");
  // libcurl adds "Expect: 100-continue" to large POST bodies by itself, so its absence shows that
  // the client turns this off.
  EXPECT_FALSE(reqs[0].has_header("expect"));
  EXPECT_EQ(reqs[0].body.size(), 70000u);

  ASSERT_EQ(reqs[1].parts.size(), 3u);
  EXPECT_EQ(reqs[1].parts[0].name, "file");
  EXPECT_EQ(reqs[1].parts[0].file_name, "a.bin");
  EXPECT_EQ(reqs[1].parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(reqs[1].parts[0].content, std::string("\x00\x01\x02", 3));
  EXPECT_EQ(reqs[1].parts[1].name, "model");
  EXPECT_EQ(reqs[1].parts[1].content, "m");
  EXPECT_EQ(reqs[1].parts[2].name, "language");
}

TEST(Http, AHeaderValueCannotSmuggleAnotherHeader) {
  FakeProvider fake;
  net::Request req = get(fake.url());
  // The values cover a line break followed by a whole second header, a lone trailing line feed,
  // and a control character that is not a line break.
  for (const char* bad : {"key\r\nX-Evil: 1", "key\n", "k\x01y"}) {
    req.headers = {{"x-api-key", bad}};
    auto r = net::perform(req);
    ASSERT_FALSE(r);
    // The exact match also pins that the message names the header but does not repeat its value,
    // which here stands for a key.
    EXPECT_EQ(r.error(), "Invalid value for header x-api-key");
  }
  req.headers = {{"bad name", "v"}};
  EXPECT_FALSE(net::perform(req));
  // The requests were refused before anything was sent, so the fake has seen none of them.
  EXPECT_TRUE(fake.requests().empty());
}

TEST(Http, RedirectsAreFollowedWhereTheRequestAllows) {
  FakeProvider target;
  Script ok;
  ok.chunks = {"arrived"};
  target.respond(ok);
  FakeProvider first;
  Script moved;
  moved.status = 302;
  moved.headers = {{"Location", target.url() + "/there"}};
  moved.chunks = {"moved"};
  first.respond(moved);
  auto req = get(first.url() + "/here");
  req.redirects = net::Redirects::HttpsOnly;
  auto r = net::perform(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  // The body must come from the second server; the text "moved" that came with the 302 is dropped.
  EXPECT_EQ(r->body, "arrived");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.requests()[0].target, "/there");
}

TEST(Http, UpperCaseHttpProxyIsHonouredAndNoProxyStillApplies) {
  FakeProvider proxy, direct;
  Script p;
  p.chunks = {"via proxy"};
  proxy.respond(p);
  Script d;
  d.chunks = {"direct"};
  direct.respond(d);
  // These variables may be set on the machine that runs the tests and would compete with
  // HTTP_PROXY, so they are removed first. libcurl reads only the lower-case http_proxy for plain
  // HTTP, so the client has to pick up the upper-case name itself.
  ScopedEnv lower("http_proxy", nullptr), all("ALL_PROXY", nullptr),
      all_lower("all_proxy", nullptr);
  ScopedEnv upper("HTTP_PROXY", proxy.url().c_str());
  {
    ScopedEnv none("NO_PROXY", nullptr), none_lower("no_proxy", nullptr);
    auto r = net::perform(get(direct.url() + "/page"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A request sent through a proxy carries the full address as its target instead of just the
    // path, which confirms the route taken.
    EXPECT_EQ(proxy.requests()[0].target, direct.url() + "/page");
  }
  {
    ScopedEnv bypass("NO_PROXY", "127.0.0.1"), none_lower("no_proxy", nullptr);
    auto r = net::perform(get(direct.url() + "/page"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "direct");
  }
  // Still the one request from the first block, so the bypassed call never touched the proxy.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
