/*
 * Runs an HTTP server on a free loopback port in its own thread and plays scripted answers. A
 * request is first recorded in full, then the current chooser picks a script for it, and a content
 * provider streams that script's chunks and applies its ending. The mutex guards the recorded
 * requests and the chooser, while a shared stop flag lets open-ended answers finish when the fake
 * is destroyed.
 */
#include "fakes/fake_ai_provider.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace corvane::testing {
namespace {

// The unsigned char parameter matters: tolower is undefined for negative values, which a plain
// char can hold.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// The lookup is exact, so the name must be given in lower case. A missing header and an empty one
// both give an empty string; has_header tells them apart.
std::string RecordedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

// The last chunk takes the remainder: 10 bytes at size 4 give 4, 4 and 2. An empty body gives no
// chunks, and size must be above zero or the loop would not advance.
std::vector<std::string> chunked(const std::string& body, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; at < body.size(); at += size) out.push_back(body.substr(at, size));
  return out;
}

FakeProvider::FakeProvider()
    : server_(std::make_unique<httplib::Server>()),
      stopping_(std::make_shared<std::atomic<bool>>(false)),
      abandoned_(std::make_shared<std::atomic<size_t>>(0)) {
  choose_ = [](const RecordedRequest&) { return Script{}; };
  server_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    rec.path = req.path;
    for (const auto& [name, value] : req.headers) rec.headers.emplace(lower(name), value);
    if (req.is_multipart_form_data()) {
      // The first callback opens a part, and the second appends to the newest one, since a part's
      // content may come in several pieces.
      reader(
          [&](const httplib::MultipartFormData& file) {
            rec.parts.push_back({file.name, file.filename, file.content_type, {}});
            return true;
          },
          [&](const char* data, size_t size) {
            rec.parts.back().content.append(data, size);
            return true;
          });
    } else {
      reader([&](const char* data, size_t size) {
        rec.body.append(data, size);
        return true;
      });
    }
    // The chooser is copied under the lock but called after it is released, so it may itself call
    // requests() or respond() without deadlock.
    std::function<Script(const RecordedRequest&)> choose;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
      choose = choose_;
    }
    auto script = std::make_shared<Script>(choose(rec));
    res.status = script->status;
    for (const auto& [name, value] : script->headers) res.set_header(name, value);
    // The provider runs after this handler has returned, so it holds shared pointers and no
    // reference to locals.
    auto stopping = stopping_;
    auto abandoned = abandoned_;
    res.set_chunked_content_provider(
        script->content_type, [script, stopping, abandoned](size_t, httplib::DataSink& sink) {
          for (size_t i = 0; i < script->chunks.size(); ++i) {
            if (i > 0 && script->gap.count() > 0) std::this_thread::sleep_for(script->gap);
            const auto& chunk = script->chunks[i];
            if (script->before_write) script->before_write(i);
            if (!sink.write(chunk.data(), chunk.size())) {
              ++*abandoned;
              return false;
            }
          }
          switch (script->ending) {
            case Script::Ending::Finish:
              sink.done();
              return true;
            case Script::Ending::Drop:
              return false;  // the connection closes without the last chunk
            case Script::Ending::Repeat:
              while (!stopping->load() && !script->chunks.empty()) {
                if (script->gap.count() > 0) std::this_thread::sleep_for(script->gap);
                const auto& chunk = script->chunks.back();
                if (!sink.write(chunk.data(), chunk.size())) {
                  ++*abandoned;
                  return false;
                }
              }
              return false;
            case Script::Ending::Hang:
              // Polls every 10 ms for a closed connection. An end caused by the stop flag is not
              // counted as abandoned.
              while (!stopping->load()) {
                if (!sink.is_writable()) {
                  ++*abandoned;
                  return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              return false;
          }
          return false;
        });
  };
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Get(".*", [handler](const httplib::Request& req, httplib::Response& res) {
    // GET has no body; reuse the recording path with an empty reader.
    httplib::ContentReader none(
        [](httplib::ContentReceiver) { return true; },
        [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return true; });
    handler(req, res, none);
  });
  // Binding before the thread starts makes the port known as soon as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is already accepting.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeProvider::~FakeProvider() {
  // Must come before the join, or a Repeat or Hang answer could keep its worker, and so the
  // listening thread, running.
  stopping_->store(true);
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeProvider::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeProvider::respond(Script script) {
  respond_with([script](const RecordedRequest&) { return script; });
}

void FakeProvider::respond_with(std::function<Script(const RecordedRequest&)> choose) {
  std::lock_guard lock(mutex_);
  choose_ = std::move(choose);
}

std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace corvane::testing
