/*
 * Runs two kinds of GStreamer pipeline fed through appsrc: one turns audio into words, the other
 * into a WebM file. The recogniser brackets each utterance with marker events in the stream; a pad
 * probe behind pocketsphinx reads them while a synchronous bus handler collects the words, and the
 * two share current_, finals_ and confidence_. The encoder gathers muxed bytes in webm_ until end
 * of stream or an error makes deliver report. An utterance is begun before it is fed, and ended or
 * finished after its last audio.
 */
#include "speech/utterance_sinks.hpp"

#include "speech/gst_support.hpp"

namespace corvane::speech {
namespace {

// Silence fed after an utterance so the recogniser closes it (its own end-of-speech
// detection wants about half a second of it).
constexpr unsigned kClosingSilenceMs = 800;
constexpr const char* kMarker = "corvane-utterance";

}  // namespace

std::optional<std::string> Recogniser::build(Heard heard) {
  heard_ = std::move(heard);
  std::string error;
  pipeline_ = gst::parse(std::string("appsrc name=in format=time is-live=false block=false caps=") +
                             gst::kPushedCaps +
                             " ! pocketsphinx name=asr ! fakesink name=out sync=false async=false",
                         error);
  if (!pipeline_) return "Cannot build the recogniser: " + error;
  in_ = gst::by_name<GstAppSrc>(pipeline_, "in");
  GstPad* pad = gst_element_get_static_pad(gst::by_name<GstElement>(pipeline_, "out"), "sink");
  // The probe sits on the sink's pad, after pocketsphinx, so a marker is seen only once it has
  // passed through the recogniser.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Recogniser::on_event, this, nullptr);
  gst_object_unref(pad);
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, &Recogniser::on_message, this, nullptr);
  gst_object_unref(bus);
  return std::nullopt;
}

void Recogniser::start(std::function<void()> started) {
  gst::start_async(pipeline_, released_, "The speech recogniser could not be started",
                   std::move(started));
}

void Recogniser::release() { gst::release(pipeline_, released_); }

void Recogniser::begin(std::uint64_t id) { mark(id, false); }

void Recogniser::feed(GstBuffer* b) { gst_app_src_push_buffer(in_, gst::restamped(b, clock_)); }

void Recogniser::end(std::uint64_t id) {
  // Milliseconds become samples, then bytes at two a sample: 800 ms at 1000 samples a second would
  // be 1600 bytes.
  gsize bytes = gsize{kClosingSilenceMs} * gst::kSpeechRate / 1000 * 2;
  GstBuffer* silence = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  gst_buffer_memset(silence, 0, 0, bytes);
  GST_BUFFER_PTS(silence) = clock_;
  GST_BUFFER_DURATION(silence) = gst::duration_of(bytes);
  // Moves past the silence so that the next utterance's timestamps carry on after it.
  clock_ += gst::duration_of(bytes);
  gst_app_src_push_buffer(in_, silence);
  // The marker must follow the silence: sent earlier, it could close the utterance before its last
  // words were in finals_.
  mark(id, true);
}

void Recogniser::mark(std::uint64_t id, bool end) {
  GstStructure* s = gst_structure_new(kMarker, "id", G_TYPE_UINT64, guint64{id}, "end",
                                      G_TYPE_BOOLEAN, gboolean(end), nullptr);
  gst_element_send_event(GST_ELEMENT(in_), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
}

// Finals "tell me", "" and "about" with the partial "it" give "tell me about it"; empty pieces add
// no extra space.
std::string Recogniser::joined(const std::string& partial) const {
  std::string out;
  for (const auto& piece : finals_)
    if (!piece.empty()) out += (out.empty() ? "" : " ") + piece;
  if (!partial.empty()) out += (out.empty() ? "" : " ") + partial;
  return out;
}

// The markers reach the sink after the recogniser has dealt with all audio before them.
GstPadProbeReturn Recogniser::on_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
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
    // Zero means that no utterance is open, so a repeated end reports nothing, and an utterance's
    // id must not be zero.
    self->current_ = 0;
    self->heard_(id, self->joined(), true, self->confidence_);
  }
  return GST_PAD_PROBE_DROP;
}

// Recognised words are taken off the bus on the recogniser's thread, in step with the markers.
GstBusSyncReply Recogniser::on_message(GstBus*, GstMessage* message, gpointer data) {
  auto* self = static_cast<Recogniser*>(data);
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT) return GST_BUS_PASS;
  const GstStructure* s = gst_message_get_structure(message);
  if (!s || !gst_structure_has_name(s, "pocketsphinx")) return GST_BUS_PASS;
  // Words that arrive between utterances belong to none and are discarded.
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
      // A final piece closes a phrase, not the utterance, so done stays false until the end marker
      // arrives.
      self->heard_(self->current_, self->joined(), false, self->confidence_);
    } else if (!text.empty()) {
      self->heard_(self->current_, self->joined(text), false, 0);
    }
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

std::shared_ptr<Encoder> Encoder::open(Done done) {
  std::string error;
  // streamable=true keeps the muxer from seeking back to patch its header, which would not work on
  // bytes the appsink has already passed on.
  GstElement* p = gst::parse(
      std::string("appsrc name=in format=time is-live=false block=false caps=") + gst::kPushedCaps +
          " ! audioconvert ! opusenc bitrate=32000 ! webmmux streamable=true"
          " ! appsink name=out sync=false async=false",
      error);
  if (!p) return nullptr;
  auto e = std::shared_ptr<Encoder>(new Encoder(p, std::move(done)));
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &Encoder::on_sample;
  callbacks.eos = [](GstAppSink*, gpointer data) { static_cast<Encoder*>(data)->deliver(true); };
  // The callbacks hold a bare pointer, not a reference; the destructor stops the pipeline before
  // the members go.
  gst_app_sink_set_callbacks(gst::by_name<GstAppSink>(p, "out"), &callbacks, e.get(), nullptr);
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

Encoder::Encoder(GstElement* p, Done done)
    : pipeline_(p), in_(gst::by_name<GstAppSrc>(p, "in")), done_(std::move(done)) {}

Encoder::~Encoder() {
  // Going to NULL waits for the streaming threads, so the last reference must not be dropped on
  // one of them, for instance from inside done_.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
}

void Encoder::feed(GstBuffer* b) { gst_app_src_push_buffer(in_, gst::restamped(b, clock_)); }
// End of stream queues behind the audio already pushed, so the tail of the utterance is still
// encoded.
void Encoder::finish() { gst_app_src_end_of_stream(in_); }

GstFlowReturn Encoder::on_sample(GstAppSink* sink, gpointer data) {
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

void Encoder::deliver(bool complete) {
  // End of stream and an error can both arrive; the first one wins, and done_ runs at most once.
  if (delivered_.exchange(true)) return;
  std::vector<std::uint8_t> webm;
  {
    std::lock_guard lock(mutex_);
    if (complete) webm.swap(webm_);
  }
  // Called after the lock is released, so the callback does not run under mutex_.
  done_(std::move(webm));
}

}  // namespace corvane::speech
