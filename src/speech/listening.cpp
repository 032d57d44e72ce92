/*
 * Turns the call's audio and, if asked, the microphone into utterances, questions, levels and
 * status reports. On a capture thread, on_buffer measures a buffer and pushes it through the voice
 * gate, whose sink feeds the recogniser and encoder. Their results, like the capture events, are
 * posted to one mailbox and handled in order on the main context, where the records and the
 * listener live. A channel's capture opens once its recogniser is ready and its source is known.
 * Posted work holds plain pointers, so shutting down closes the mailbox before anything is taken
 * apart.
 */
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
#include "speech/handoff.hpp"
#include "speech/sound_server.hpp"
#include "speech/utterance_sinks.hpp"
#include "speech/voice_gate.hpp"

namespace corvane::speech {
namespace {

constexpr unsigned kPreRollMs = 300;
constexpr GstClockTime kLevelEvery = 100 * GST_MSECOND;
constexpr guint kRetryMs = 2000;  // a call-audio stream that failed is tried again after this
constexpr guint kSilenceCheckMs = 500;

double level_of(double dbfs) {
  // -60 dBFS maps to 0, -30 to 0.5 and 0 to 1. Minus infinity, the level of digital silence, fails
  // the finite test and gives 0.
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
    // A sink is made afresh for one push or flush, so whatever must last from begin() to end() is
    // kept in the line.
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
    // The last status told to the listener; set_status compares against it to leave out repeats.
    ChannelStatus status;
    Recogniser recogniser;
    bool recogniser_ready = false;

    // The capture stream (main thread).
    std::string wanted;  // the source to open ("" for the default input)
    std::string label;   // how a message names it
    // A flag of its own, because an empty `wanted` is a valid source.
    bool have_source = false;
    GstElement* capture = nullptr;
    std::string capture_source;
    // Shared with the start job, which can outlive the stream; a new stream gets a new flag, so an
    // old job cannot mistake it for its own.
    std::shared_ptr<std::atomic<bool>> capture_released;
    GSource* capture_watch = nullptr;
    // Raised when a capture is closed. Work posted by a stream carries the number it was opened
    // under and is ignored once the numbers differ.
    std::atomic<std::uint64_t> generation{0};  // read on the capture thread
    gint64 attached_us = 0;

    // The capture thread (or the main thread while no capture runs).
    VoiceGate<BufferRef> gate{GateOptions{}};
    bool webrtc = false;
    std::atomic<bool> webrtc_voiced{false};
    EnergyDetector energy;
    std::uint64_t utterance = 0;
    // The encoder of the open utterance. `encoders` holds a second reference, which keeps it alive
    // after end() until its result has been handled.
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

  // An utterance as the main context knows it, from began() until its final text arrives. The end
  // of speech alone does not remove it.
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
  // Turns false on shutdown. tell() holds its own reference, so it can still read the answer after
  // a handler has destroyed the session.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  gint64 t0_us = g_get_monotonic_time();
  // Shared by both capture threads, so an id is unique across the channels.
  std::atomic<std::uint64_t> next_utterance{1};
  TurnTracker turns{TurnOptions{}};
  // Held by pointer because callbacks and posted work keep the address of a line, which must not
  // move. `user` stays null when the user is not transcribed.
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

  // The source carries a plain `this` and must be destroyed before the Impl goes. The caller owns
  // the returned reference.
  GSource* every(guint ms, GSourceFunc f) {
    GSource* s = g_timeout_source_new(ms);
    g_source_set_callback(s, f, this, nullptr);
    g_source_attach(s, context);
    return s;
  }

  void shut_down() {
    // A missing mailbox marks a session already shut down, so the destructor may follow an
    // explicit stop().
    if (!mailbox) return;
    *alive = false;
    // Closed first, so that events posted while the captures are being flushed are dropped instead
    // of reaching the listener.
    mailbox->close();
    watch.reset();
    destroy(silence_timer);
    destroy(retry_timer);
    for (GSource*& w : recogniser_watches) destroy(w);
    recogniser_watches.clear();
    for (Line* l : {interviewer.get(), user.get()}) {
      if (!l) continue;
      // The capture goes before its recogniser and encoder, because flushing the gate can still
      // call into both.
      close_capture(*l);
      l->recogniser.release();
      std::lock_guard lock(l->encoders_mutex);
      l->encoder.reset();
      l->encoders.clear();
    }
    // Reset last: the flush above posts through this pointer, so it has to stay non-null until the
    // lines are closed.
    mailbox.reset();
  }

  // Runs a listener's handler; false when that handler stopped the session.
  template <typename F, typename... A>
  bool tell(const F& handler, A&&... args) {
    if (!handler) return true;
    // The handler may stop or even destroy the session, and with it the stored handler and
    // `alive`. Both are therefore copied, and no member is touched after the call.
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
    // Stored before telling, and the local copy is passed on, since the line may be gone once the
    // handler returns. Callers must stop when this function yields false.
    l.status = s;
    return tell(listener.on_status, s);
  }

  bool fail_call_audio(const std::string& why) {
    return set_status(*interviewer, ChannelStatus::State::failed, "",
                      Failure{"call-audio", call_audio_text(why)});
  }

  // --- the capture stream -------------------------------------------------------

  void close_capture(Line& l) {
    // The watch goes first, so messages still on the bus are no longer dispatched for this stream.
    destroy(l.capture_watch);
    if (l.capture) {
      gst::release(l.capture, l.capture_released);  // joins the capture thread
      GateSink sink{l};
      // The gate has no lock of its own. The main thread may use it here because the capture
      // thread has ended.
      l.gate.flush(sink);
    }
    l.capture_source.clear();
    // Also raised when no capture was open, which makes reports still waiting in the mailbox
    // stale.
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
    // Without sync, buffers are handed over as they arrive instead of at their clock time; without
    // async, the state change does not wait for a first buffer.
    description += " ! appsink name=tap sync=false async=false";
    std::string error;
    GstElement* p = gst::parse(description, error);
    if (!p) {
      report_capture_failure(l, {"audio-capture", "Cannot build the audio pipeline: " + error});
      return;
    }
    GstElement* src = gst::by_name<GstElement>(p, "src");
    // With no device set, the server picks the default input.
    if (!l.wanted.empty()) g_object_set(src, "device", l.wanted.c_str(), nullptr);
    GstStructure* props = gst_structure_new(
        "props", "media.name", G_TYPE_STRING,
        l.channel == Channel::interviewer ? "Corvane: call audio" : "Corvane: microphone", nullptr);
    g_object_set(src, "stream-properties", props, nullptr);
    gst_structure_free(props);

    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
      GstSample* sample = gst_app_sink_pull_sample(sink);
      // A null sample means the stream has ended or is being stopped.
      if (!sample) return GST_FLOW_EOS;
      // The buffer belongs to the sample, which is released right after, so on_buffer takes its
      // own reference for the gate.
      if (GstBuffer* b = gst_sample_get_buffer(sample)) static_cast<Line*>(data)->on_buffer(b);
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(gst::by_name<GstAppSink>(p, "tap"), &callbacks, &l, nullptr);

    GstBus* bus = gst_element_get_bus(p);
    // Installed before the pipeline starts, so voice verdicts are caught from the first buffer on.
    route_voice_activity(bus, &l.webrtc_voiced);
    l.capture_watch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    struct Watch {
      Impl* self;
      Line* line;
      std::uint64_t generation;
    };
    // A bus watch calls back with the bus and the message, a different signature from GSourceFunc.
    // GStreamer casts the pointer back before calling it, hence the double cast.
    g_source_set_callback(
        l.capture_watch,
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(+[](GstBus*, GstMessage* m,
                                                                  gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          // The default covers end of stream: a live source is not expected to end, so that is
          // treated as a failure too.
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
            // The stream may have been closed or replaced between posting and running; its late
            // error must not take down the new one.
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
    // These are reset before the start, while no capture thread exists that could write them.
    // last_sound_us at 0 means no sound since opening.
    l.last_sound_us.store(0);
    l.silent.store(false);
    l.webrtc_voiced.store(false);
    l.heard_audio.store(false);
    // A failed start arrives on the bus as an error and takes the same path as a later one.
    // Success is reported only with the first buffer, through capture_started().
    gst::start_async(p, l.capture_released,
                     l.channel == Channel::interviewer ? "The call's audio could not be opened"
                                                       : "The microphone could not be opened");
  }

  void capture_started(Line& l) {
    l.attached_us = g_get_monotonic_time();
    std::string source = l.capture_source;
    // For the default input, the element is asked which device it was actually connected to, so
    // the status can name it. If it does not know, the name stays empty.
    if (source.empty() && l.capture) {
      gchar* current = nullptr;
      g_object_get(gst::by_name<GstElement>(l.capture, "src"), "current-device", &current, nullptr);
      if (current) source = current;
      g_free(current);
    }
    set_status(l, ChannelStatus::State::listening, source, std::nullopt);
  }

  void report_capture_failure(Line& l, Failure f) {
    // Closing first raises the generation, so further errors queued by the same stream are
    // ignored.
    close_capture(l);
    if (l.channel == Channel::user) {
      set_status(l, ChannelStatus::State::failed, "", std::move(f));
      return;
    }
    // The call's audio comes back by itself when its source does: ask the server
    // again in a while (at once would only fail again while a device is going away).
    if (!fail_call_audio(f.message)) return;
    // One retry at a time: failures that arrive while the timer is pending share it.
    if (!retry_timer)
      retry_timer = every(kRetryMs, [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        // Returning G_SOURCE_REMOVE destroys the source, so only the reference is dropped here.
        // The field is cleared before the recheck so that a new failure can arm the timer again.
        g_source_unref(self->retry_timer);
        self->retry_timer = nullptr;
        if (self->watch) self->watch->recheck();
        return G_SOURCE_REMOVE;
      });
  }

  void maybe_open(Line& l) {
    // Called when the recogniser becomes ready and when a source is named; whichever comes second
    // opens the stream.
    if (l.recogniser_ready && l.have_source) open_capture(l);
  }

  // The call's source as the sound server tells it.
  void call_source(std::expected<AudioSource, std::string> answer) {
    Line& l = *interviewer;
    if (!answer) {
      close_capture(l);
      // Cleared so that a recogniser becoming ready later does not open the outdated source.
      l.have_source = false;
      fail_call_audio(answer.error());
      return;
    }
    // An unchanged source keeps its running stream and only refreshes the label. After a failure
    // `capture` is null, so the same name opens a new stream.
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
    // Silence counts from the last sound, or from the first buffer if there was none. With a
    // 30-second limit and a stream attached at second 10, the report comes at the first check from
    // second 40 on.
    gint64 since = std::max(l.last_sound_us.load(), l.attached_us);
    if (g_get_monotonic_time() - since < gint64{self->options.silence_limit_ms} * 1000)
      return G_SOURCE_CONTINUE;
    // Makes the report a single one. The capture stays open, because on_buffer must hear the sound
    // that clears this flag again.
    l.silent.store(true);
    // Rounded to the nearest second: 29600 ms gives 30.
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
    // The turn tracker is updated before the listener is told, since the handler may stop the
    // session.
    turns.started(c, id, at);
    tell(listener.on_utterance, view(id, r));
  }

  void heard(std::uint64_t id, std::string text, bool done, double confidence) {
    auto it = utterances.find(id);
    // Words for an utterance that is already final, or was never begun, are dropped.
    if (it == utterances.end()) return;
    Record& r = it->second;
    // A repeated interim text is not reported again. A final one passes even if unchanged, because
    // its phase is news.
    if (!done && text == r.text) return;
    r.text = std::move(text);
    if (!done) {
      tell(listener.on_utterance, view(id, r));
      return;
    }
    r.phase = Utterance::Phase::final;
    Utterance u = view(id, r, confidence);
    // Copied out and erased before the handlers run, so no iterator is held across them. The
    // result of tell() is checked before `turns` is touched, as the session may be gone.
    utterances.erase(it);
    if (!tell(listener.on_utterance, u)) return;
    if (auto q = turns.finished(u.channel, id, u.text)) tell(listener.on_question, *q);
  }

  void ended(std::uint64_t id, std::int64_t at) {
    auto it = utterances.find(id);
    // If the final text came first, the record is gone and the end is not reported.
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
    // Weak, so the recogniser's callback does not keep the mailbox alive and finds nothing to post
    // to after shutdown. `self` is used only inside posted work, which a closed mailbox drops.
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
          // This can run directly in the watch, unlike a capture failure, because closing the
          // capture does not destroy the recogniser's watch. set_status comes last since its
          // handler may stop the session.
          line->session->close_capture(*line);
          line->recogniser_ready = false;
          line->session->set_status(*line, ChannelStatus::State::failed, "", f);
          return G_SOURCE_REMOVE;
        })),
        &l, nullptr);
    g_source_attach(bus_watch, context);
    recogniser_watches.push_back(bus_watch);
    // Readiness goes through the mailbox so that the flag and the capture are touched on the main
    // context only.
    l.recogniser.start([box, self = this, line = &l] {
      if (auto m = box.lock())
        m->post([self, line] {
          line->recogniser_ready = true;
          self->maybe_open(*line);
        });
    });
    return std::nullopt;
  }

  // Keeps a reference to each recogniser's bus watch, including one that has removed itself, until
  // shut_down() destroys and releases them.
  std::vector<GSource*> recogniser_watches;
};

void ListeningSession::Impl::GateSink::begin() {
  Impl& s = *line.session;
  std::uint64_t id = s.next_utterance.fetch_add(1);
  line.utterance = id;
  std::int64_t at = s.now_ms();
  // Posted before the recogniser learns the id, so the record exists by the time the first words
  // are handled.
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
      // Told after the lock is released: the handler may stop the session, and shut_down() takes
      // the same mutex.
      if (!webm.empty()) self->tell(self->listener.on_audio, l->channel, id, std::move(webm));
    });
  });
  // Without an encoder the utterance is still recognised; it just brings no audio.
  if (line.encoder) {
    std::lock_guard lock(line.encoders_mutex);
    line.encoders[id] = line.encoder;
  }
}

void ListeningSession::Impl::GateSink::audio(BufferRef&& frame) {
  // The recogniser and encoder are lent the buffer; its reference stays with `frame`.
  line.recogniser.feed(frame.buffer);
  if (line.encoder) line.encoder->feed(frame.buffer);
}

void ListeningSession::Impl::GateSink::end() {
  Impl& s = *line.session;
  std::uint64_t id = line.utterance;
  std::int64_t at = s.now_ms();
  // Queued before the recogniser is told to finish, so the end is handled ahead of the final text
  // that this brings about.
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
  // The webrtc verdict was stored earlier on this same thread, when the element ahead of the sink
  // processed the audio. The energy detector runs only when that element is not in use.
  bool voiced = webrtc ? webrtc_voiced.load() : energy.voiced(samples, gst::kSpeechRate);
  gst_buffer_unmap(buffer, &map);

  Impl& s = *session;
  // The exchange lets the first buffer of a stream through once; the generation keeps a stream
  // closed meanwhile from being reported as listening.
  if (!heard_audio.exchange(true))
    s.mailbox->post([self = &s, line = this, g = generation.load()] {
      if (line->generation == g) self->capture_started(*line);
    });
  if (sound) {
    last_sound_us.store(g_get_monotonic_time());
    // Sound after a silence report withdraws it. The exchange posts this once, not for each buffer
    // that follows.
    if (silent.exchange(false))
      s.mailbox->post([self = &s, line = this] {
        if (line->capture)
          self->set_status(*line, ChannelStatus::State::listening, line->capture_source,
                           std::nullopt);
      });
  }
  GstClockTime d = gst::duration_of(map.size);
  // A report carries the loudest buffer of its span, not an average.
  level_db = std::max(level_db, db);
  level_span += d;
  // Counted in audio time: 20 ms buffers give a report on every fifth. The span restarts at zero,
  // so 30 ms buffers report every 120 ms.
  if (level_span >= kLevelEvery) {
    double level = level_of(level_db);
    level_span = 0;
    level_db = -INFINITY;
    s.mailbox->post(
        [self = &s, c = channel, level] { self->tell(self->listener.on_level, c, level); });
  }
  GateSink sink{*this};
  // Takes a new reference, because the gate may hold the buffer after the sample that owns it has
  // been released.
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
  // Automatic detection uses webrtcdsp where it is installed and falls back to the energy
  // detector. Asking for webrtc explicitly fails below when the element is absent.
  bool webrtc = options.detector == VoiceDetector::webrtc ||
                (options.detector == VoiceDetector::automatic && gst::have("webrtcdsp"));
  if (webrtc && !gst::have("webrtcdsp"))
    return {nullptr, Failure{"audio-capture", "GStreamer element missing: webrtcdsp"}};
  // Limited before it is copied into the gates and the turn tracker, so both work with the same
  // value: 100 becomes 300 and 5000 becomes 3000.
  options.end_silence_ms = std::clamp(options.end_silence_ms, 300u, 3000u);

  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.options = options;
  s.listener = std::move(listener);
  // Handlers run on the calling thread's default context, so that context has to be iterated for
  // anything to be reported.
  s.context = g_main_context_ref_thread_default();
  s.mailbox = std::make_shared<Mailbox>(s.context);
  s.turns = TurnTracker(TurnOptions{options.end_silence_ms});
  // Returning early destroys the Impl, whose destructor releases whatever was already built.
  if (auto f = s.add_line(s.interviewer, Channel::interviewer, webrtc)) return {nullptr, f};
  if (options.transcribe_user) {
    if (auto f = s.add_line(s.user, Channel::user, webrtc)) return {nullptr, f};
    s.user->wanted = options.microphone;
    // Setting the source after add_line is early enough, because the recogniser's readiness waits
    // in the mailbox for the main context.
    s.user->have_source = true;
  }
  s.silence_timer = s.every(kSilenceCheckMs, &Impl::check_silence);
  // Created after the interviewer line, which call_source() uses without a null check. shut_down()
  // drops the watch before that line is taken apart.
  s.watch = std::make_unique<CallAudioWatch>(
      options.call_source, [self = &s](std::expected<AudioSource, std::string> answer) {
        self->call_source(std::move(answer));
      });
  return {std::unique_ptr<ListeningSession>(new ListeningSession(std::move(impl))), std::nullopt};
}

}  // namespace corvane::speech
