// What the research services share: one GET/POST whose body is collected while it
// arrives (so a transfer that breaks off mid-body is told apart from one never
// answered), and the waits between requests, which tests replace.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include "net/http.hpp"

namespace corvane::services {

struct FetchFailure {
  bool while_reading;  // the answer had begun when the transfer failed
  std::string text;
};

std::expected<net::Response, FetchFailure> fetch(const net::Request& req);

// Outside pages and the crawl service each get this long per request: a server
// that stops answering must not hold a command (and its page) for ever.
inline constexpr std::chrono::seconds kRequestTimeout{30};

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// One service's waits: real sleeps unless a test installed its own sleeper.
class Sleeper {
 public:
  void pause(std::chrono::milliseconds d);
  void set_for_test(SleepFn fn);

 private:
  std::mutex mutex_;
  SleepFn test_sleep_;
};

}  // namespace corvane::services
