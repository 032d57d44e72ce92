// A scriptable stand-in for the AI providers' HTTP APIs on 127.0.0.1: records every
// request (headers, body, multipart parts in order) and answers with a scripted
// status and body, written in timed chunks, optionally broken off or left open.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace corvane::testing {

struct RecordedPart {
  std::string name, file_name, content_type, content;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;                                 // empty for multipart requests
  std::vector<RecordedPart> parts;                  // multipart fields in order
  std::string header(const std::string& lower_name) const;
  bool has_header(const std::string& lower_name) const { return headers.contains(lower_name); }
};

struct Script {
  int status = 200;
  std::string content_type = "text/event-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  std::vector<std::string> chunks;   // written one by one, each flushed at once
  std::chrono::milliseconds gap{0};  // pause before every chunk after the first
  // Repeat: the last chunk again and again (gap apart) until the client goes away.
  enum class Ending { Finish, Drop, Hang, Repeat } ending = Ending::Finish;
  // Called right before chunk i is handed to the socket (benchmarks take the time here).
  std::function<void(size_t i)> before_write;
};

// Splits a recorded body into chunks of at most `size` bytes.
std::vector<std::string> chunked(const std::string& body, size_t size);

class FakeProvider {
 public:
  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;
  // Every following request is answered with `script`.
  void respond(Script script);
  // Each request is answered with what `choose` returns for it.
  void respond_with(std::function<Script(const RecordedRequest&)> choose);
  std::vector<RecordedRequest> requests() const;
  // How many answers the client walked away from while they were still being
  // written (a write, or a Repeat or Hang ending, that found the connection closed).
  size_t abandoned() const { return abandoned_->load(); }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::shared_ptr<std::atomic<bool>> stopping_;
  std::shared_ptr<std::atomic<size_t>> abandoned_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::function<Script(const RecordedRequest&)> choose_;
};

}  // namespace corvane::testing
