#include "speech/speech.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <map>
#include <mutex>
#include <span>

#include "speech/gst_support.hpp"
#include "speech/handoff.hpp"
#include "speech/utterance_sinks.hpp"
#include "speech/voice_gate.hpp"

namespace corvane::speech {
namespace {

using gst::have;
using gst::kSpeechCaps;

// How long the recogniser may take to report its last words after the input ends.
constexpr unsigned kDrainMs = 3000;

// The microphone: PulseAudio (or PipeWire's PulseAudio service) directly, so a
// missing server is an error rather than a silent fallback to another device.
std::string microphone() {
  if (have("pulsesrc")) return "pulsesrc name=mic client-name=Corvane latency-time=20000";
  return "autoaudiosrc name=mic";
}

std::string describe(const Options& o) {
  std::string source = o.source.empty() ? microphone() : o.source;
  // Noise suppression helps the offline recogniser; echo cancellation needs the
  // far-end signal, which this app never plays, so it is left to the audio server.
  // Its voice detection, when asked for, cuts the audio into utterances.
  std::string clean = have("webrtcdsp")
                          ? std::string(" ! webrtcdsp echo-cancel=false noise-suppression=true") +
                                (o.utterances ? " voice-detection=true" : "")
                          : "";
  std::string d = source + " ! audioconvert ! audioresample ! " + kSpeechCaps + clean +
                  " ! tee name=split"
                  " split. ! queue max-size-time=2000000000 ! pocketsphinx name=asr ! fakesink "
                  "sync=false async=false";
  if (o.record)
    d += " split. ! queue max-size-time=2000000000 ! audioconvert ! opusenc bitrate=32000"
         " ! webmmux streamable=true ! appsink name=rec sync=false async=false";
  if (o.utterances)
    // No queue: the gate runs on the capture thread, in step with the voice detector.
    d += std::string(" split. ! audioconvert ! ") + gst::kPushedCaps +
         " ! appsink name=utt sync=false async=false";
  return d;
}

}  // namespace

std::optional<Failure> check_support() {
  gst::ensure();
  for (const char* e : {"audioconvert", "audioresample", "tee", "queue", "fakesink"})
    if (!have(e)) return Failure{"audio-capture", std::string("GStreamer element missing: ") + e};
  if (!have("pulsesrc") && !have("autoaudiosrc"))
    return Failure{"audio-capture", "No GStreamer audio source is installed"};
  if (!have("pocketsphinx"))
    return Failure{"service-not-allowed",
                   "The offline speech recogniser (GStreamer pocketsphinx) is not installed"};
  return std::nullopt;
}

struct Session::Impl {
  // Where the gate's utterances go: one encoder each, handed over when it has finished.
  struct GateSink {
    Impl& s;
    void begin();
    void audio(BufferRef&& frame);
    void end();
  };

  Listener listener;
  std::shared_ptr<Mailbox> mailbox;
  GstElement* pipeline = nullptr;
  guint bus_watch = 0;
  guint no_speech_timer = 0;
  guint drain_timer = 0;
  bool heard = false;
  std::atomic<guint64> fed_ns{0};
  guint64 no_speech_limit_ns = 0;
  // Shared with the thread that starts the pipeline.
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  bool ended = false;  // the microphone has been released

  Stopped stopping;      // set while the recogniser drains after stop()
  bool drained = false;  // the end of the input has passed every branch
  std::vector<Result> tail;

  mutable std::mutex recording_mutex;
  std::vector<std::uint8_t> webm;

  // The capture thread: the gate and the utterance being encoded.
  VoiceGate<BufferRef> gate{GateOptions{}};
  EnergyDetector energy;
  bool webrtc = false;
  std::atomic<bool> webrtc_voiced{false};
  std::uint64_t last_utterance = 0;
  std::shared_ptr<Encoder> encoder;
  // Set on the capture thread; tags each result with its utterance on the main context.
  std::atomic<std::uint64_t> attributed{1};
  // Encoders by utterance until they have handed over their file.
  std::mutex encoders_mutex;
  std::map<std::uint64_t, std::shared_ptr<Encoder>> encoders;

  ~Impl() {
    if (mailbox) mailbox->close();
    release();
  }

  void release() {
    if (no_speech_timer) g_source_remove(no_speech_timer);
    if (drain_timer) g_source_remove(drain_timer);
    no_speech_timer = drain_timer = 0;
    if (bus_watch) g_source_remove(bus_watch);
    bus_watch = 0;
    gst::release(pipeline, released);
    ended = true;
  }

  std::vector<std::uint8_t> take_recording() {
    std::lock_guard lock(recording_mutex);
    return std::move(webm);
  }

  bool encoding() {
    std::lock_guard lock(encoders_mutex);
    return !encoders.empty();
  }

  // After stop(): the input has ended, the recogniser has said its last and the
  // last utterance has been handed over (or the drain time has run out).
  void finish_stop() {
    Stopped done = std::move(stopping);
    stopping = nullptr;
    release();
    if (done) done(std::move(tail), take_recording());
  }

  void maybe_finish_stop() {
    if (stopping && drained && !encoding()) finish_stop();
  }

  void utterance_recorded(std::uint64_t id, std::vector<std::uint8_t> file) {
    std::shared_ptr<Encoder> finished;  // released here, off its own thread
    {
      std::lock_guard lock(encoders_mutex);
      if (auto it = encoders.find(id); it != encoders.end()) {
        finished = std::move(it->second);
        encoders.erase(it);
      }
    }
    if (!file.empty() && listener.on_audio) listener.on_audio(id, std::move(file));
    maybe_finish_stop();
  }

  void fail(const Failure& f) {
    if (stopping) return finish_stop();  // the user asked to stop: the recording still counts
    release();
    Listener l = listener;  // the handlers may destroy the session
    if (l.on_error) l.on_error(f);
    if (l.on_end) l.on_end();
  }

  void deliver(Result r) {
    r.utterance = attributed.load();
    if (!r.text.empty()) heard = true;
    if (stopping) {
      if (!r.text.empty()) tail.push_back(std::move(r));
      return;
    }
    if (!r.text.empty() && listener.on_result) listener.on_result(r);
  }

  static gboolean on_bus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(message);
        if (!s || !gst_structure_has_name(s, "pocketsphinx")) break;
        Result r;
        if (const gchar* hyp = gst_structure_get_string(s, "hypothesis")) r.text = hyp;
        gboolean final = FALSE;
        gst_structure_get_boolean(s, "final", &final);
        r.final = final;
        const GValue* prob = gst_structure_get_value(s, "confidence");
        if (r.final && prob && G_VALUE_HOLDS_LONG(prob))
          r.confidence = gst::to_confidence(g_value_get_long(prob));
        self->deliver(std::move(r));
        break;
      }
      case GST_MESSAGE_EOS:
        self->bus_watch = 0;  // removed by returning G_SOURCE_REMOVE
        if (self->stopping) {
          self->drained = true;
          self->maybe_finish_stop();
        } else {
          // The source ran dry by itself: recognition is over, the recording is kept.
          self->release();
          Listener l = self->listener;
          if (l.on_end) l.on_end();
        }
        return G_SOURCE_REMOVE;
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        Failure f = gst::from_error(error, debug);
        if (error) g_error_free(error);
        g_free(debug);
        self->bus_watch = 0;  // removed by returning G_SOURCE_REMOVE
        self->fail(f);
        return G_SOURCE_REMOVE;
      }
      default:
        break;
    }
    return G_SOURCE_CONTINUE;
  }

  static GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
      GstMapInfo map;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard lock(self->recording_mutex);
        self->webm.insert(self->webm.end(), map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  static GstFlowReturn on_speech(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      std::span<const std::int16_t> samples(reinterpret_cast<const std::int16_t*>(map.data),
                                            map.size / 2);
      bool voiced = self->webrtc ? self->webrtc_voiced.load()
                                 : self->energy.voiced(samples, gst::kSpeechRate);
      GstClockTime d = gst::duration_of(map.size);
      gst_buffer_unmap(buffer, &map);
      GateSink gate_sink{*self};
      self->gate.push(BufferRef(gst_buffer_ref(buffer)), GST_TIME_AS_USECONDS(d), voiced,
                      gate_sink);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // The end of the input closes the utterance being spoken.
  static void on_eos(GstAppSink*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GateSink gate_sink{*self};
    self->gate.flush(gate_sink);
  }
};

void Session::Impl::GateSink::begin() {
  std::uint64_t id = ++s.last_utterance;
  s.attributed.store(id);
  auto box = std::weak_ptr<Mailbox>(s.mailbox);
  Impl* self = &s;
  s.encoder = Encoder::open([box, self, id](std::vector<std::uint8_t> file) {
    if (auto m = box.lock())
      m->post([self, id, file = std::move(file)]() mutable {
        self->utterance_recorded(id, std::move(file));
      });
  });
  if (s.encoder) {
    std::lock_guard lock(s.encoders_mutex);
    s.encoders[id] = s.encoder;
  }
}

void Session::Impl::GateSink::audio(BufferRef&& frame) {
  if (s.encoder) s.encoder->feed(frame.buffer);
}

void Session::Impl::GateSink::end() {
  if (s.encoder) s.encoder->finish();
  s.encoder.reset();
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

std::pair<std::unique_ptr<Session>, std::optional<Failure>> Session::start(const Options& options,
                                                                           Listener listener) {
  if (auto missing = check_support()) return {nullptr, missing};
  auto impl = std::make_unique<Impl>();
  impl->listener = std::move(listener);
  GMainContext* context = g_main_context_ref_thread_default();
  impl->mailbox = std::make_shared<Mailbox>(context);
  g_main_context_unref(context);

  GError* error = nullptr;
  std::string description = describe(options);
  impl->pipeline = gst_parse_launch(description.c_str(), &error);
  if (error) {
    Failure f{"audio-capture", std::string("Cannot build the audio pipeline: ") + error->message};
    g_error_free(error);
    return {nullptr, f};
  }
  if (GstElement* rec = gst_bin_get_by_name(GST_BIN(impl->pipeline), "rec")) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::on_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(rec), &callbacks, impl.get(), nullptr);
    gst_object_unref(rec);
  }
  if (GstElement* utt = gst_bin_get_by_name(GST_BIN(impl->pipeline), "utt")) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::on_speech;
    callbacks.eos = &Impl::on_eos;
    gst_app_sink_set_callbacks(GST_APP_SINK(utt), &callbacks, impl.get(), nullptr);
    gst_object_unref(utt);
    impl->webrtc = have("webrtcdsp");
  }
  if (GstElement* asr = gst_bin_get_by_name(GST_BIN(impl->pipeline), "asr")) {
    // Counts the audio the recogniser has been fed, for the no-speech limit: time
    // spent loading models or waiting for the machine does not count as silence.
    GstPad* pad = gst_element_get_static_pad(asr, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
          GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
          if (b && GST_BUFFER_DURATION_IS_VALID(b))
            static_cast<Impl*>(data)->fed_ns.fetch_add(GST_BUFFER_DURATION(b));
          return GST_PAD_PROBE_OK;
        },
        impl.get(), nullptr);
    gst_object_unref(pad);
    gst_object_unref(asr);
  }

  GstBus* bus = gst_element_get_bus(impl->pipeline);
  if (impl->webrtc) route_voice_activity(bus, &impl->webrtc_voiced);
  impl->bus_watch = gst_bus_add_watch(bus, &Impl::on_bus, impl.get());
  gst_object_unref(bus);
  // Loading the speech models takes a while: the GTK thread must not wait for it.
  // A device that cannot be opened reports on the bus like any later failure.
  gst::start_async(impl->pipeline, impl->released, "The microphone could not be opened");

  if (options.no_speech_ms > 0) {
    impl->no_speech_limit_ns = static_cast<guint64>(options.no_speech_ms) * GST_MSECOND;
    impl->no_speech_timer = g_timeout_add(
        250,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          if (self->heard || self->ended || self->stopping) {
            self->no_speech_timer = 0;
            return G_SOURCE_REMOVE;
          }
          if (self->fed_ns.load() < self->no_speech_limit_ns) return G_SOURCE_CONTINUE;
          self->no_speech_timer = 0;
          self->fail({"no-speech", "No speech was detected"});
          return G_SOURCE_REMOVE;
        },
        impl.get());
  }
  return {std::unique_ptr<Session>(new Session(std::move(impl))), std::nullopt};
}

void Session::stop(Stopped done) {
  Impl& s = *impl_;
  if (s.ended || !s.pipeline) {
    done({}, s.take_recording());
    return;
  }
  if (s.stopping) {  // a second stop while draining: both learn the same outcome
    Stopped first = std::move(s.stopping);
    s.stopping = [first, done](std::vector<Result> tail, std::vector<std::uint8_t> webm) {
      first(tail, webm);
      done({}, {});
    };
    return;
  }
  s.stopping = std::move(done);
  if (s.no_speech_timer) g_source_remove(s.no_speech_timer);
  s.no_speech_timer = 0;
  // End of stream lets the recogniser close its utterance and the muxer finish.
  gst_element_send_event(s.pipeline, gst_event_new_eos());
  s.drain_timer = g_timeout_add(
      kDrainMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->drain_timer = 0;
        if (self->stopping) self->finish_stop();
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

bool Session::active() const { return !impl_->ended; }

}  // namespace corvane::speech
