/*
 * Starts a crawl job at Cloudflare's browser-rendering service and waits for its pages.
 * crawl_and_wait calls start_crawl, which yields either finished pages or a job id; with an id it
 * calls poll_crawl at intervals until the job ends, fails or runs out of polls. The JSON readers
 * accept several answer shapes, and errors travel up as text in std::expected.
 */
#include "services/crawl.hpp"

#include <mutex>
#include <thread>
#include <utility>

#include "net/endpoints.hpp"
#include "services/fetch.hpp"
#include "services/job_parser.hpp"
#include "services/scrape.hpp"
#include "text/unicode.hpp"

namespace corvane::crawl {
namespace {

using nlohmann::json;

constexpr int kMaxPolls = 30;
constexpr int kMaxStartAttempts = 4;
using services::kRequestTimeout;

using services::fetch;

// Shared by the start retries and the poll waits, so set_sleep_for_test replaces both at once.
services::Sleeper sleeper;
void pause(std::chrono::milliseconds d) { sleeper.pause(d); }

using Failure = services::FetchFailure;

// The start request posts to this path, and poll_crawl appends the job id to it, so a change here
// affects both.
std::string crawl_path(const Credentials& c) {
  return endpoints().cloudflare + "/client/v4/accounts/" + path_segment(c.account_id) +
         "/browser-rendering/crawl";
}

std::string bearer(const Credentials& c) { return "Bearer " + c.api_token; }

const json* member(const json& j, const char* key) {
  // The result points into j and is valid only while j lives. A member holding null is still
  // returned, unlike in present.
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// Missing or null both read as absent.
const json* present(const json& j, const char* key) {
  const json* m = member(j, key);
  return m && !m->is_null() ? m : nullptr;
}

Pages read_pages(const json& array) {
  if (!array.is_array()) return {};
  Pages pages;
  for (const json& item : array) {
    // One malformed item empties the whole result rather than leaving a partial list. A missing or
    // null field is fine and keeps its default.
    if (!item.is_object()) return {};
    CrawlPage page;
    for (auto [key, field] : {std::pair{"url", &page.url}, std::pair{"markdown", &page.markdown},
                              std::pair{"html", &page.html}}) {
      const json* v = present(item, key);
      if (!v) continue;
      if (!v->is_string()) return {};
      *field = v->get<std::string>();
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

bool one_of(const std::string& s, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (s == v) return true;
  return false;
}

}  // namespace

void set_sleep_for_test(SleepFn fn) { sleeper.set_for_test(std::move(fn)); }

std::string path_segment(std::string_view text) { return scrape::percent_encode(text); }

Credentials resolve_credentials(std::string_view account_id, std::string_view api_token) {
  return {std::string(account_id), std::string(api_token)};
}

nlohmann::ordered_json request_body(const CrawlRequest& request) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["url"] = request.url;
  // An unset limit or depth is left out of the body instead of being sent as null.
  if (request.limit) body["limit"] = *request.limit;
  if (request.depth) body["depth"] = *request.depth;
  body["formats"] = request.formats;
  return body;
}

std::optional<Pages> pages_in(const json& answer) {
  const json* result = member(answer, "result");
  const json* found = nullptr;
  // The first list found wins, and null counts as not found: with "pages" null and "records"
  // filled, the records are read, but an empty "pages" array hides them. nullopt means no list at
  // all, while an empty Pages means one was there without usable items.
  if (result) found = present(*result, "pages");
  if (!found) found = present(answer, "pages");
  if (!found) found = present(answer, "data");
  // The published service reports rendered pages as result.records (formerly entries).
  if (!found && result) found = present(*result, "records");
  if (!found && result) found = present(*result, "entries");
  if (!found) return std::nullopt;
  return read_pages(*found);
}

std::string status_in(const json& answer) {
  const json* status = nullptr;
  if (const json* result = member(answer, "result")) status = member(*result, "status");
  if (!status) status = member(answer, "status");
  // "unknown" matches no final status in crawl_and_wait, so an answer without a readable status
  // leads to another poll.
  if (!status || !status->is_string()) return "unknown";
  return status->get<std::string>();
}

std::optional<std::string> job_id_in(const json& answer) {
  auto id_of = [](const json& j) -> std::optional<std::string> {
    const json* id = member(j, "jobId");
    if (!id) id = member(j, "id");
    if (id && id->is_string()) return id->get<std::string>();
    return std::nullopt;
  };
  if (const json* result = member(answer, "result")) {
    // The result may be the id itself: {"result":"abc"} gives abc. Otherwise an id inside result
    // goes before one at the top level.
    if (result->is_string()) return result->get<std::string>();
    if (auto id = id_of(*result)) return id;
  }
  return id_of(answer);
}

std::expected<net::Response, std::string> send_with_retry(const net::Request& request) {
  for (int attempt = 0;; ++attempt) {
    auto response = fetch(request);
    // A transport failure ends the call at once; only a 429 is tried again.
    if (!response) {
      const Failure& f = response.error();
      return std::unexpected(f.while_reading ? "Failed to read response: " + f.text
                                             : "Request failed: " + f.text);
    }
    if (response->status == 429 && attempt + 1 < kMaxStartAttempts) {
      // The waits are 5, 10 and 20 seconds for attempts 0, 1 and 2. A fourth 429 is returned as an
      // ordinary response, which start_crawl turns into an error.
      pause(std::chrono::seconds(5 << attempt));
      continue;
    }
    return std::move(*response);
  }
}

std::expected<Started, std::string> start_crawl(const CrawlRequest& request,
                                                const Credentials& credentials) {
  net::Request req;
  req.method = "POST";
  req.url = crawl_path(credentials);
  req.headers = {{"Authorization", bearer(credentials)}, {"Content-Type", "application/json"}};
  req.timeout = kRequestTimeout;
  try {
    // dump throws when a string is not valid UTF-8, so the serialisation needs the catch.
    req.body = request_body(request).dump();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to serialize body: ") + e.what());
  }

  auto response = send_with_retry(req);
  if (!response) return std::unexpected(response.error());
  const std::string body = text::utf8_lossy(response->body);
  if (!response->ok())
    return std::unexpected("Cloudflare API error (" + response->status_line() + "): " + body);

  json answer;
  try {
    answer = json::parse(body);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to parse response: ") + e.what());
  }
  // The id is tried first, so an answer with both an id and pages is treated as a job to poll.
  if (auto id = job_id_in(answer)) return Started(std::move(*id));
  if (auto pages = pages_in(answer)) return Started(std::move(*pages));
  return std::unexpected("Could not extract job ID from response: " + body);
}

std::expected<PollResult, std::string> poll_crawl(const Credentials& credentials,
                                                  std::string_view job_id) {
  net::Request req;
  req.url = crawl_path(credentials) + "/" + path_segment(job_id);
  req.headers = {{"Authorization", bearer(credentials)}};
  req.timeout = kRequestTimeout;
  auto response = fetch(req);
  if (!response) {
    const Failure& f = response.error();
    return std::unexpected(f.while_reading ? "Failed to read poll response: " + f.text
                                           : "Poll request failed: " + f.text);
  }
  // A refusal will not change by asking again; a rate limit or a server fault may.
  if (response->status == 429 || response->status >= 500) return PollResult{"unknown", {}};
  if (response->status >= 400)
    return std::unexpected("Crawl failed: HTTP " + response->status_line() + ": " +
                           text::utf8_lossy(response->body));
  json answer;
  try {
    answer = json::parse(text::utf8_lossy(response->body));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to parse poll response: ") + e.what());
  }
  // A job still running may have no page list yet, so its absence becomes an empty list.
  return PollResult{status_in(answer), pages_in(answer).value_or(Pages{})};
}

std::expected<Pages, std::string> crawl_and_wait(std::optional<int> limit, std::optional<int> depth,
                                                 const std::string& account_id,
                                                 const std::string& api_token,
                                                 const std::string& url) {
  const Credentials credentials{account_id, api_token};
  auto started = start_crawl(CrawlRequest{url, limit, depth}, credentials);
  if (!started) return std::unexpected(started.error());
  if (auto* pages = std::get_if<Pages>(&*started)) return std::move(*pages);
  const std::string job_id = std::get<std::string>(*started);

  for (int poll = 0; poll < kMaxPolls; ++poll) {
    // The wait comes before each poll. 30 polls of 2 seconds make the 60 seconds named in the
    // time-out text, with request time on top, so change these together.
    pause(std::chrono::seconds(2));
    auto state = poll_crawl(credentials, job_id);
    if (!state) return std::unexpected(state.error());
    // Statuses outside this line and the next keep the loop going. A finished job without pages
    // succeeds with an empty list.
    if (one_of(state->status, {"done", "complete", "completed"})) return std::move(state->pages);
    if (one_of(state->status, {"error", "failed"})) return std::unexpected("Crawl job failed");
  }
  return std::unexpected("Crawl timed out after 60 seconds");
}

}  // namespace corvane::crawl
