#include "speech/listening.hpp"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "speech/gst_support.hpp"
#include "speech/sound_server.hpp"
#include "speech/voice_gate.hpp"

namespace corvane::speech {
namespace {

constexpr unsigned kPreRollMs = 300;
// Silence fed after an utterance so the recogniser closes it (its own end-of-speech
// detection wants about half a second of it).
constexpr unsigned kClosingSilenceMs = 800;
constexpr GstClockTime kLevelEvery = 100 * GST_MSECOND;
constexpr guint kRetryMs = 2000;  // a call-audio stream that failed is tried again after this
constexpr guint kSilenceCheckMs = 500;
constexpr const char* kMarker = "corvane-utterance";

// Work posted from GStreamer's threads, run in order on the session's main context.
class Mailbox : public std::enable_shared_from_this<Mailbox> {
 public:
  explicit Mailbox(GMainContext* context) : context_(g_main_context_ref(context)) {}
  ~Mailbox() { g_main_context_unref(context_); }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
    GSource* s = g_idle_source_new();
    g_source_set_priority(s, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        s, &Mailbox::drain, new std::shared_ptr<Mailbox>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<Mailbox>*>(data); });
    g_source_attach(s, context_);
    g_source_unref(s);
  }

  void close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }

 private:
  static gboolean drain(gpointer data) {
    std::shared_ptr<Mailbox> self = *static_cast<std::shared_ptr<Mailbox>*>(data);
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(self->mutex_);
        if (self->closed_ || self->queue_.empty()) {
          self->scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        work = std::move(self->queue_.front());
        self->queue_.pop_front();
      }
      work();  // may close the mailbox (the session was stopped)
    }
  }

  GMainContext* context_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false, closed_ = false;
};

// An owned reference to a buffer, as the gate holds its pre-roll.
struct BufferRef {
  GstBuffer* buffer = nullptr;
  explicit BufferRef(GstBuffer* b) : buffer(b) {}
  BufferRef(BufferRef&& o) noexcept : buffer(std::exchange(o.buffer, nullptr)) {}
  BufferRef& operator=(BufferRef&& o) noexcept {
    if (this != &o) {
      if (buffer) gst_buffer_unref(buffer);
      buffer = std::exchange(o.buffer, nullptr);
    }
    return *this;
  }
  BufferRef(const BufferRef&) = delete;
  ~BufferRef() {
    if (buffer) gst_buffer_unref(buffer);
  }
};

GstClockTime duration_of(gsize bytes) {
  return gst_util_uint64_scale(bytes / 2, GST_SECOND, gst::kSpeechRate);
}

// A shallow copy of `b` (the samples are shared) with timestamps of its own.
GstBuffer* restamped(GstBuffer* b, GstClockTime& clock) {
  GstBuffer* copy = gst_buffer_copy(b);
  GstClockTime d = duration_of(gst_buffer_get_size(b));
  GST_BUFFER_PTS(copy) = clock;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(copy) = d;
  clock += d;
  return copy;
}

GstElement* parse(const std::string& description, std::string& error_text) {
  GError* error = nullptr;
  GstElement* p = gst_parse_launch(description.c_str(), &error);
  if (error) {
    error_text = error->message;
    g_error_free(error);
    if (p) gst_object_unref(p);
    return nullptr;
  }
  return p;
}

template <typename T>
T* by_name(GstElement* pipeline, const char* name) {
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (e) gst_object_unref(e);  // the pipeline keeps it alive
  return reinterpret_cast<T*>(e);
}

// One channel's offline recogniser. Utterances are framed by markers that travel
// with the audio, so what it reports is always tied to the utterance it heard.
// Everything but start and release runs on the channel's capture thread; the
// reports come from the recogniser's own thread.
class Recogniser {
 public:
  // id, text so far (or all of it when `done`), confidence of the last final piece.
  using Heard = std::function<void(std::uint64_t id, std::string text, bool done, double conf)>;

  std::optional<std::string> build(Heard heard) {
    heard_ = std::move(heard);
    std::string error;
    pipeline_ = parse(std::string("appsrc name=in format=time is-live=false block=false caps=") +
                          gst::kPushedCaps +
                          " ! pocketsphinx name=asr ! fakesink name=out sync=false async=false",
                      error);
    if (!pipeline_) return "Cannot build the recogniser: " + error;
    in_ = by_name<GstAppSrc>(pipeline_, "in");
    GstPad* pad = gst_element_get_static_pad(by_name<GstElement>(pipeline_, "out"), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Recogniser::on_event, this,
                      nullptr);
    gst_object_unref(pad);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &Recogniser::on_message, this, nullptr);
    gst_object_unref(bus);
    return std::nullopt;
  }

  void start(std::function<void()> started) {
    gst::start_async(pipeline_, released_, "The speech recogniser could not be started",
                     std::move(started));
  }
  void release() { gst::release(pipeline_, released_); }
  ~Recogniser() { release(); }

  void begin(std::uint64_t id) { mark(id, false); }
  void feed(GstBuffer* b) { gst_app_src_push_buffer(in_, restamped(b, clock_)); }
  void end(std::uint64_t id) {
    gsize bytes = gsize{kClosingSilenceMs} * gst::kSpeechRate / 1000 * 2;
    GstBuffer* silence = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_memset(silence, 0, 0, bytes);
    GST_BUFFER_PTS(silence) = clock_;
    GST_BUFFER_DURATION(silence) = duration_of(bytes);
    clock_ += duration_of(bytes);
    gst_app_src_push_buffer(in_, silence);
    mark(id, true);
  }

  // Failures of the recogniser itself arrive on its bus, watched elsewhere.
  GstElement* pipeline() const { return pipeline_; }

 private:
  void mark(std::uint64_t id, bool end) {
    GstStructure* s = gst_structure_new(kMarker, "id", G_TYPE_UINT64, guint64{id}, "end",
                                        G_TYPE_BOOLEAN, gboolean(end), nullptr);
    gst_element_send_event(GST_ELEMENT(in_), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
  }

  std::string joined(const std::string& partial = {}) const {
    std::string out;
    for (const auto& piece : finals_)
      if (!piece.empty()) out += (out.empty() ? "" : " ") + piece;
    if (!partial.empty()) out += (out.empty() ? "" : " ") + partial;
    return out;
  }

  static GstPadProbeReturn on_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<Recogniser*>(data);
    GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
    const GstStructure* s = e ? gst_event_get_structure(e) : nullptr;
    if (!s || !gst_structure_has_name(s, kMarker)) return GST_PAD_PROBE_OK;
    guint64 id = 0;
    gboolean end = FALSE;
    gst_structure_get_uint64(s, "id", &id);
    gst_structure_get_boolean(s, "end", &end);
    if (!end) {
      self->current_ = id;
      self->finals_.clear();
      self->confidence_ = 0;
    } else if (self->current_ == id) {
      self->current_ = 0;
      self->heard_(id, self->joined(), true, self->confidence_);
    }
    return GST_PAD_PROBE_DROP;
  }

  static GstBusSyncReply on_message(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Recogniser*>(data);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT) return GST_BUS_PASS;
    const GstStructure* s = gst_message_get_structure(message);
    if (!s || !gst_structure_has_name(s, "pocketsphinx")) return GST_BUS_PASS;
    if (self->current_ != 0) {
      const gchar* hyp = gst_structure_get_string(s, "hypothesis");
      gboolean final = FALSE;
      gst_structure_get_boolean(s, "final", &final);
      std::string text = hyp ? hyp : "";
      if (final) {
        self->finals_.push_back(text);
        const GValue* prob = gst_structure_get_value(s, "confidence");
        if (!text.empty() && prob && G_VALUE_HOLDS_LONG(prob))
          self->confidence_ = gst::to_confidence(g_value_get_long(prob));
        self->heard_(self->current_, self->joined(), false, self->confidence_);
      } else if (!text.empty()) {
        self->heard_(self->current_, self->joined(text), false, 0);
      }
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  GstElement* pipeline_ = nullptr;
  GstAppSrc* in_ = nullptr;
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
  GstClockTime clock_ = 0;  // capture thread
  Heard heard_;
  // The recogniser's thread only:
  std::uint64_t current_ = 0;
  std::vector<std::string> finals_;
  double confidence_ = 0;
};

// One utterance's audio as Opus in WebM, encoded while it is spoken.
class Encoder {
 public:
  using Done = std::function<void(std::vector<std::uint8_t>)>;

  static std::shared_ptr<Encoder> open(Done done) {
    std::string error;
    GstElement* p =
        parse(std::string("appsrc name=in format=time is-live=false block=false caps=") +
                  gst::kPushedCaps +
                  " ! audioconvert ! opusenc bitrate=32000 ! webmmux streamable=true"
                  " ! appsink name=out sync=false async=false",
              error);
    if (!p) return nullptr;
    auto e = std::shared_ptr<Encoder>(new Encoder(p, std::move(done)));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Encoder::on_sample;
    callbacks.eos = &Encoder::on_eos;
    gst_app_sink_set_callbacks(by_name<GstAppSink>(p, "out"), &callbacks, e.get(), nullptr);
    // A failing encoder gives no file rather than a broken one.
    GstBus* bus = gst_element_get_bus(p);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
          if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) static_cast<Encoder*>(data)->deliver(false);
          gst_message_unref(m);
          return GST_BUS_DROP;
        },
        e.get(), nullptr);
    gst_object_unref(bus);
    if (gst_element_set_state(p, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return nullptr;
    return e;
  }
  ~Encoder() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }

  void feed(GstBuffer* b) { gst_app_src_push_buffer(in_, restamped(b, clock_)); }
  void finish() { gst_app_src_end_of_stream(in_); }

 private:
  Encoder(GstElement* p, Done done)
      : pipeline_(p), in_(by_name<GstAppSrc>(p, "in")), done_(std::move(done)) {}

  static GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Encoder*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      std::lock_guard lock(self->mutex_);
      self->webm_.insert(self->webm_.end(), map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  static void on_eos(GstAppSink*, gpointer data) { static_cast<Encoder*>(data)->deliver(true); }

  void deliver(bool complete) {
    if (delivered_.exchange(true)) return;
    std::vector<std::uint8_t> webm;
    {
      std::lock_guard lock(mutex_);
      if (complete) webm.swap(webm_);
    }
    done_(std::move(webm));
  }

  GstElement* pipeline_;
  GstAppSrc* in_;
  Done done_;
  GstClockTime clock_ = 0;
  std::atomic<bool> delivered_{false};
  std::mutex mutex_;  // an error may arrive on another thread than the samples
  std::vector<std::uint8_t> webm_;
};

double level_of(double dbfs) {
  return std::isfinite(dbfs) ? std::clamp((dbfs + 60) / 60, 0.0, 1.0) : 0;
}

}  // namespace

std::string call_audio_text(const std::string& why) {
  return "Corvane cannot hear the call's audio: " + why;
}

struct ListeningSession::Impl {
  struct Line;

  // Where the gate's utterances go: recogniser, encoder and the main context.
  struct GateSink {
    Line& line;
    void begin();
    void audio(BufferRef&& frame);
    void end();
  };

  // One channel: its recogniser, its capture stream (replaced when the source
  // changes) and the gate between them.
  struct Line {
    Impl* session = nullptr;
    Channel channel = Channel::interviewer;
    ChannelStatus status;
    Recogniser recogniser;
    bool recogniser_ready = false;

    // The capture stream (main thread).
    std::string wanted;  // the source to open ("" for the default input)
    std::string label;   // how a message names it
    bool have_source = false;
    GstElement* capture = nullptr;
    std::string capture_source;
    std::shared_ptr<std::atomic<bool>> capture_released;
    GSource* capture_watch = nullptr;
    std::atomic<std::uint64_t> generation{0};  // read on the capture thread
    gint64 attached_us = 0;

    // The capture thread (or the main thread while no capture runs).
    VoiceGate<BufferRef> gate{GateOptions{}};
    bool webrtc = false;
    std::atomic<bool> webrtc_voiced{false};
    EnergyDetector energy;
    std::uint64_t utterance = 0;
    std::shared_ptr<Encoder> encoder;
    GstClockTime level_span = 0;
    double level_db = -INFINITY;

    std::atomic<gint64> last_sound_us{0};
    std::atomic<bool> silent{false};       // reported as digitally silent
    std::atomic<bool> heard_audio{false};  // the stream has delivered: it is listening

    // Encoders by utterance, until they have finished (capture and main thread).
    std::mutex encoders_mutex;
    std::map<std::uint64_t, std::shared_ptr<Encoder>> encoders;

    void on_buffer(GstBuffer* buffer);
  };

  struct Record {
    Channel channel;
    Utterance::Phase phase = Utterance::Phase::speaking;
    std::string text;
    std::int64_t started_ms = 0, ended_ms = 0;
  };

  ListenOptions options;
  ListenListener listener;
  GMainContext* context = nullptr;
  std::shared_ptr<Mailbox> mailbox;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  gint64 t0_us = g_get_monotonic_time();
  std::atomic<std::uint64_t> next_utterance{1};
  TurnTracker turns{TurnOptions{}};
  std::unique_ptr<Line> interviewer, user;
  std::unique_ptr<CallAudioWatch> watch;
  GSource* silence_timer = nullptr;
  GSource* retry_timer = nullptr;
  std::map<std::uint64_t, Record> utterances;

  ~Impl() {
    shut_down();
    if (context) g_main_context_unref(context);
  }

  std::int64_t now_ms() const { return (g_get_monotonic_time() - t0_us) / 1000; }

  static void destroy(GSource*& s) {
    if (!s) return;
    g_source_destroy(s);
    g_source_unref(s);
    s = nullptr;
  }

  GSource* every(guint ms, GSourceFunc f) {
    GSource* s = g_timeout_source_new(ms);
    g_source_set_callback(s, f, this, nullptr);
    g_source_attach(s, context);
    return s;
  }

  void shut_down() {
    if (!mailbox) return;
    *alive = false;
    mailbox->close();
    watch.reset();
    destroy(silence_timer);
    destroy(retry_timer);
    for (GSource*& w : recogniser_watches) destroy(w);
    recogniser_watches.clear();
    for (Line* l : {interviewer.get(), user.get()}) {
      if (!l) continue;
      close_capture(*l);
      l->recogniser.release();
      std::lock_guard lock(l->encoders_mutex);
      l->encoder.reset();
      l->encoders.clear();
    }
    mailbox.reset();
  }

  // Runs a listener's handler; false when that handler stopped the session.
  template <typename F, typename... A>
  bool tell(const F& handler, A&&... args) {
    if (!handler) return true;
    auto still = alive;
    F copy = handler;
    copy(std::forward<A>(args)...);
    return *still;
  }

  bool set_status(Line& l, ChannelStatus::State state, std::string source,
                  std::optional<Failure> failure) {
    ChannelStatus s{l.channel, state, std::move(source), std::move(failure)};
    bool same = s.state == l.status.state && s.source == l.status.source &&
                s.failure.has_value() == l.status.failure.has_value() &&
                (!s.failure || (s.failure->code == l.status.failure->code &&
                                s.failure->message == l.status.failure->message));
    if (same) return true;
    l.status = s;
    return tell(listener.on_status, s);
  }

  bool fail_call_audio(const std::string& why) {
    return set_status(*interviewer, ChannelStatus::State::failed, "",
                      Failure{"call-audio", call_audio_text(why)});
  }

  // --- the capture stream -------------------------------------------------------

  void close_capture(Line& l) {
    destroy(l.capture_watch);
    if (l.capture) {
      gst::release(l.capture, l.capture_released);  // joins the capture thread
      GateSink sink{l};
      l.gate.flush(sink);
    }
    l.capture_source.clear();
    ++l.generation;
  }

  void open_capture(Line& l) {
    close_capture(l);
    std::string description = "pulsesrc name=src client-name=Corvane latency-time=20000";
    description += " ! audioconvert ! audioresample ! ";
    description += gst::kSpeechCaps;
    if (l.webrtc)
      description +=
          " ! webrtcdsp name=vad echo-cancel=false noise-suppression=true"
          " voice-detection=true";
    description += " ! appsink name=tap sync=false async=false";
    std::string error;
    GstElement* p = parse(description, error);
    if (!p) {
      report_capture_failure(l, {"audio-capture", "Cannot build the audio pipeline: " + error});
      return;
    }
    GstElement* src = by_name<GstElement>(p, "src");
    if (!l.wanted.empty()) g_object_set(src, "device", l.wanted.c_str(), nullptr);
    GstStructure* props = gst_structure_new(
        "props", "media.name", G_TYPE_STRING,
        l.channel == Channel::interviewer ? "Corvane: call audio" : "Corvane: microphone", nullptr);
    g_object_set(src, "stream-properties", props, nullptr);
    gst_structure_free(props);

    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
      GstSample* sample = gst_app_sink_pull_sample(sink);
      if (!sample) return GST_FLOW_EOS;
      if (GstBuffer* b = gst_sample_get_buffer(sample)) static_cast<Line*>(data)->on_buffer(b);
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(by_name<GstAppSink>(p, "tap"), &callbacks, &l, nullptr);

    GstBus* bus = gst_element_get_bus(p);
    // The voice detector's verdicts are needed on the capture thread, in step with
    // the audio they describe; everything else goes to the main context.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
          const GstStructure* s = gst_message_get_structure(m);
          if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ELEMENT || !s ||
              !gst_structure_has_name(s, "voice-activity"))
            return GST_BUS_PASS;
          gboolean voice = FALSE;
          gst_structure_get_boolean(s, "stream-has-voice", &voice);
          static_cast<Line*>(data)->webrtc_voiced.store(voice);
          gst_message_unref(m);
          return GST_BUS_DROP;
        },
        &l, nullptr);
    l.capture_watch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    struct Watch {
      Impl* self;
      Line* line;
      std::uint64_t generation;
    };
    g_source_set_callback(
        l.capture_watch,
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(+[](GstBus*, GstMessage* m,
                                                                  gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          Failure f{"audio-capture", "The audio stream ended"};
          if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(m, &e, &debug);
            f = gst::from_error(e, debug);
            if (e) g_error_free(e);
            g_free(debug);
          } else if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_EOS) {
            return G_SOURCE_CONTINUE;
          }
          // Through the mailbox: handling it replaces this very watch.
          w->self->mailbox->post([self = w->self, line = w->line, generation = w->generation, f] {
            if (line->generation == generation) self->report_capture_failure(*line, f);
          });
          return G_SOURCE_CONTINUE;
        })),
        new Watch{this, &l, l.generation.load()},
        [](gpointer d) { delete static_cast<Watch*>(d); });
    g_source_attach(l.capture_watch, context);

    l.capture = p;
    l.capture_source = l.wanted;
    l.capture_released = std::make_shared<std::atomic<bool>>(false);
    l.last_sound_us.store(0);
    l.silent.store(false);
    l.webrtc_voiced.store(false);
    l.heard_audio.store(false);
    gst::start_async(p, l.capture_released,
                     l.channel == Channel::interviewer ? "The call's audio could not be opened"
                                                       : "The microphone could not be opened");
  }

  void capture_started(Line& l) {
    l.attached_us = g_get_monotonic_time();
    std::string source = l.capture_source;
    if (source.empty() && l.capture) {
      gchar* current = nullptr;
      g_object_get(by_name<GstElement>(l.capture, "src"), "current-device", &current, nullptr);
      if (current) source = current;
      g_free(current);
    }
    set_status(l, ChannelStatus::State::listening, source, std::nullopt);
  }

  void report_capture_failure(Line& l, Failure f) {
    close_capture(l);
    if (l.channel == Channel::user) {
      set_status(l, ChannelStatus::State::failed, "", std::move(f));
      return;
    }
    // The call's audio comes back by itself when its source does: ask the server
    // again in a while (at once would only fail again while a device is going away).
    if (!fail_call_audio(f.message)) return;
    if (!retry_timer)
      retry_timer = every(kRetryMs, [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        g_source_unref(self->retry_timer);
        self->retry_timer = nullptr;
        if (self->watch) self->watch->recheck();
        return G_SOURCE_REMOVE;
      });
  }

  void maybe_open(Line& l) {
    if (l.recogniser_ready && l.have_source) open_capture(l);
  }

  // The call's source as the sound server tells it.
  void call_source(std::expected<AudioSource, std::string> answer) {
    Line& l = *interviewer;
    if (!answer) {
      close_capture(l);
      l.have_source = false;
      fail_call_audio(answer.error());
      return;
    }
    bool running = l.capture && l.capture_source == answer->name;
    l.wanted = answer->name;
    l.label = answer->description;
    l.have_source = true;
    if (!running) maybe_open(l);
  }

  static gboolean check_silence(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Line& l = *self->interviewer;
    if (!l.capture || l.status.state != ChannelStatus::State::listening || l.silent.load())
      return G_SOURCE_CONTINUE;
    gint64 since = std::max(l.last_sound_us.load(), l.attached_us);
    if (g_get_monotonic_time() - since < gint64{self->options.silence_limit_ms} * 1000)
      return G_SOURCE_CONTINUE;
    l.silent.store(true);
    std::string seconds = std::to_string((self->options.silence_limit_ms + 500) / 1000);
    self->fail_call_audio("\"" + l.label + "\" has played only digital silence for " + seconds +
                          " seconds. Is the call playing on another output?");
    return G_SOURCE_CONTINUE;
  }

  // --- utterances on the main context ---------------------------------------------

  Utterance view(std::uint64_t id, const Record& r, double confidence = 0) const {
    Utterance u;
    u.channel = r.channel;
    u.id = id;
    u.phase = r.phase;
    u.text = r.text;
    u.confidence = confidence;
    u.started_ms = r.started_ms;
    u.ended_ms = r.ended_ms;
    return u;
  }

  void began(Channel c, std::uint64_t id, std::int64_t at) {
    Record& r = utterances[id];
    r.channel = c;
    r.started_ms = at;
    turns.started(c, id, at);
    tell(listener.on_utterance, view(id, r));
  }

  void heard(std::uint64_t id, std::string text, bool done, double confidence) {
    auto it = utterances.find(id);
    if (it == utterances.end()) return;
    Record& r = it->second;
    if (!done && text == r.text) return;
    r.text = std::move(text);
    if (!done) {
      tell(listener.on_utterance, view(id, r));
      return;
    }
    r.phase = Utterance::Phase::final;
    Utterance u = view(id, r, confidence);
    utterances.erase(it);
    if (!tell(listener.on_utterance, u)) return;
    if (auto q = turns.finished(u.channel, id, u.text)) tell(listener.on_question, *q);
  }

  void ended(std::uint64_t id, std::int64_t at) {
    auto it = utterances.find(id);
    if (it == utterances.end()) return;
    it->second.phase = Utterance::Phase::ended;
    it->second.ended_ms = at;
    turns.ended(it->second.channel, id, at);
    tell(listener.on_utterance, view(id, it->second));
  }

  // --- building ----------------------------------------------------------------

  std::optional<Failure> add_line(std::unique_ptr<Line>& slot, Channel c, bool webrtc) {
    slot = std::make_unique<Line>();
    Line& l = *slot;
    l.session = this;
    l.channel = c;
    l.status.channel = c;
    l.webrtc = webrtc;
    l.gate = VoiceGate<BufferRef>(GateOptions{options.end_silence_ms, kPreRollMs});
    auto box = std::weak_ptr<Mailbox>(mailbox);
    auto error = l.recogniser.build(
        [box, self = this](std::uint64_t id, std::string text, bool done, double confidence) {
          if (auto m = box.lock())
            m->post([self, id, text = std::move(text), done, confidence]() mutable {
              self->heard(id, std::move(text), done, confidence);
            });
        });
    if (error) return Failure{"service-not-allowed", *error};
    GstBus* bus = gst_element_get_bus(l.recogniser.pipeline());
    // A recogniser that fails takes its channel with it; its bus is otherwise quiet
    // (the sync handler keeps the recognised words to itself).
    GSource* bus_watch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    g_source_set_callback(
        bus_watch,
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(+[](GstBus*, GstMessage* m,
                                                                  gpointer data) -> gboolean {
          auto* line = static_cast<Line*>(data);
          if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
          GError* e = nullptr;
          gst_message_parse_error(m, &e, nullptr);
          Failure f{"service-not-allowed", std::string("The speech recogniser failed: ") +
                                               (e && e->message ? e->message : "unknown error")};
          if (e) g_error_free(e);
          line->session->close_capture(*line);
          line->recogniser_ready = false;
          line->session->set_status(*line, ChannelStatus::State::failed, "", f);
          return G_SOURCE_REMOVE;
        })),
        &l, nullptr);
    g_source_attach(bus_watch, context);
    recogniser_watches.push_back(bus_watch);
    l.recogniser.start([box, self = this, line = &l] {
      if (auto m = box.lock())
        m->post([self, line] {
          line->recogniser_ready = true;
          self->maybe_open(*line);
        });
    });
    return std::nullopt;
  }

  std::vector<GSource*> recogniser_watches;
};

void ListeningSession::Impl::GateSink::begin() {
  Impl& s = *line.session;
  std::uint64_t id = s.next_utterance.fetch_add(1);
  line.utterance = id;
  std::int64_t at = s.now_ms();
  s.mailbox->post([self = &s, c = line.channel, id, at] { self->began(c, id, at); });
  line.recogniser.begin(id);
  auto box = std::weak_ptr<Mailbox>(s.mailbox);
  Line* l = &line;
  line.encoder = Encoder::open([box, self = &s, l, id](std::vector<std::uint8_t> webm) {
    auto m = box.lock();
    if (!m) return;
    m->post([self, l, id, webm = std::move(webm)]() mutable {
      std::shared_ptr<Encoder> finished;  // released here, off its own thread
      {
        std::lock_guard lock(l->encoders_mutex);
        if (auto it = l->encoders.find(id); it != l->encoders.end()) {
          finished = std::move(it->second);
          l->encoders.erase(it);
        }
      }
      if (!webm.empty()) self->tell(self->listener.on_audio, l->channel, id, std::move(webm));
    });
  });
  if (line.encoder) {
    std::lock_guard lock(line.encoders_mutex);
    line.encoders[id] = line.encoder;
  }
}

void ListeningSession::Impl::GateSink::audio(BufferRef&& frame) {
  line.recogniser.feed(frame.buffer);
  if (line.encoder) line.encoder->feed(frame.buffer);
}

void ListeningSession::Impl::GateSink::end() {
  Impl& s = *line.session;
  std::uint64_t id = line.utterance;
  std::int64_t at = s.now_ms();
  s.mailbox->post([self = &s, id, at] { self->ended(id, at); });
  line.recogniser.end(id);
  if (line.encoder) line.encoder->finish();
  line.encoder.reset();
}

void ListeningSession::Impl::Line::on_buffer(GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  std::span<const std::int16_t> samples(reinterpret_cast<const std::int16_t*>(map.data),
                                        map.size / 2);
  double db = rms_dbfs(samples);
  bool sound = std::isfinite(db);
  bool voiced = webrtc ? webrtc_voiced.load() : energy.voiced(samples, gst::kSpeechRate);
  gst_buffer_unmap(buffer, &map);

  Impl& s = *session;
  if (!heard_audio.exchange(true))
    s.mailbox->post([self = &s, line = this, g = generation.load()] {
      if (line->generation == g) self->capture_started(*line);
    });
  if (sound) {
    last_sound_us.store(g_get_monotonic_time());
    if (silent.exchange(false))
      s.mailbox->post([self = &s, line = this] {
        if (line->capture)
          self->set_status(*line, ChannelStatus::State::listening, line->capture_source,
                           std::nullopt);
      });
  }
  GstClockTime d = duration_of(map.size);
  level_db = std::max(level_db, db);
  level_span += d;
  if (level_span >= kLevelEvery) {
    double level = level_of(level_db);
    level_span = 0;
    level_db = -INFINITY;
    s.mailbox->post(
        [self = &s, c = channel, level] { self->tell(self->listener.on_level, c, level); });
  }
  GateSink sink{*this};
  gate.push(BufferRef(gst_buffer_ref(buffer)), GST_TIME_AS_USECONDS(d), voiced, sink);
}

ListeningSession::ListeningSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ListeningSession::~ListeningSession() { stop(); }

void ListeningSession::stop() { impl_->shut_down(); }

std::pair<std::unique_ptr<ListeningSession>, std::optional<Failure>> ListeningSession::start(
    ListenOptions options, ListenListener listener) {
  if (auto missing = check_support()) return {nullptr, missing};
  for (const char* e : {"pulsesrc", "appsrc", "appsink", "opusenc", "webmmux"})
    if (!gst::have(e))
      return {nullptr, Failure{"audio-capture", std::string("GStreamer element missing: ") + e}};
  bool webrtc = options.detector == VoiceDetector::webrtc ||
                (options.detector == VoiceDetector::automatic && gst::have("webrtcdsp"));
  if (webrtc && !gst::have("webrtcdsp"))
    return {nullptr, Failure{"audio-capture", "GStreamer element missing: webrtcdsp"}};
  options.end_silence_ms = std::clamp(options.end_silence_ms, 300u, 3000u);

  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.options = options;
  s.listener = std::move(listener);
  s.context = g_main_context_ref_thread_default();
  s.mailbox = std::make_shared<Mailbox>(s.context);
  s.turns = TurnTracker(TurnOptions{options.end_silence_ms});
  if (auto f = s.add_line(s.interviewer, Channel::interviewer, webrtc)) return {nullptr, f};
  if (options.transcribe_user) {
    if (auto f = s.add_line(s.user, Channel::user, webrtc)) return {nullptr, f};
    s.user->wanted = options.microphone;
    s.user->have_source = true;
  }
  s.silence_timer = s.every(kSilenceCheckMs, &Impl::check_silence);
  s.watch = std::make_unique<CallAudioWatch>(
      options.call_source, [self = &s](std::expected<AudioSource, std::string> answer) {
        self->call_source(std::move(answer));
      });
  return {std::unique_ptr<ListeningSession>(new ListeningSession(std::move(impl))), std::nullopt};
}

}  // namespace corvane::speech
