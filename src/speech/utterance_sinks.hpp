// Where a listening channel's utterances go: the channel's offline recogniser, and
// one Opus/WebM encoder per utterance. Both are fed the gate's audio from the
// capture thread and report from GStreamer threads of their own.
#pragma once
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::speech {

// One channel's recogniser, kept loaded for the whole session. Utterances are framed
// by markers that travel with the audio, so what it reports is always tied to the
// utterance it heard. begin, feed and end run on the capture thread; reports come
// from the recogniser's own thread.
class Recogniser {
 public:
  // The utterance, its text so far (all of it when `done`), the last piece's confidence.
  using Heard = std::function<void(std::uint64_t id, std::string text, bool done, double conf)>;

  Recogniser() = default;
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;
  ~Recogniser() { release(); }

  std::optional<std::string> build(Heard heard);  // the failure text, if any
  // Loads the models off the calling thread; `started` runs on a GStreamer thread.
  void start(std::function<void()> started);
  void release();
  // Its bus carries its failures (the recognised words are taken off it).
  GstElement* pipeline() const { return pipeline_; }

  void begin(std::uint64_t id);
  void feed(GstBuffer* b);
  void end(std::uint64_t id);

 private:
  void mark(std::uint64_t id, bool end);
  std::string joined(const std::string& partial = {}) const;
  static GstPadProbeReturn on_event(GstPad*, GstPadProbeInfo* info, gpointer data);
  static GstBusSyncReply on_message(GstBus*, GstMessage* message, gpointer data);

  GstElement* pipeline_ = nullptr;
  GstAppSrc* in_ = nullptr;
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
  GstClockTime clock_ = 0;  // the capture thread
  Heard heard_;
  // The recogniser's thread only:
  std::uint64_t current_ = 0;
  std::vector<std::string> finals_;
  double confidence_ = 0;
};

// One utterance's audio as Opus in WebM, encoded while it is spoken.
class Encoder {
 public:
  // The whole file once the input has ended; empty when encoding failed.
  using Done = std::function<void(std::vector<std::uint8_t>)>;

  static std::shared_ptr<Encoder> open(Done done);  // null when it cannot be built
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void feed(GstBuffer* b);
  void finish();

 private:
  Encoder(GstElement* p, Done done);
  static GstFlowReturn on_sample(GstAppSink* sink, gpointer data);
  void deliver(bool complete);

  GstElement* pipeline_;
  GstAppSrc* in_;
  Done done_;
  GstClockTime clock_ = 0;
  std::atomic<bool> delivered_{false};
  std::mutex mutex_;  // an error may arrive on another thread than the samples
  std::vector<std::uint8_t> webm_;
};

}  // namespace corvane::speech
