#include "services/fetch.hpp"

#include <mutex>
#include <thread>
#include <utility>

namespace corvane::services {

std::expected<net::Response, FetchFailure> fetch(const net::Request& req) {
  bool answered = false;
  std::string body;
  net::Streaming stream;
  stream.on_status = [&](long) {
    answered = true;
    return true;
  };
  stream.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto response = net::perform_streaming(req, stream);
  if (!response) return std::unexpected(FetchFailure{answered, response.error()});
  if (response->ok()) response->body = std::move(body);
  return std::move(*response);
}

void Sleeper::pause(std::chrono::milliseconds d) {
  SleepFn fn;
  {
    std::lock_guard lock(mutex_);
    fn = test_sleep_;
  }
  if (fn)
    fn(d);
  else
    std::this_thread::sleep_for(d);
}

void Sleeper::set_for_test(SleepFn fn) {
  std::lock_guard lock(mutex_);
  test_sleep_ = std::move(fn);
}

}  // namespace corvane::services
