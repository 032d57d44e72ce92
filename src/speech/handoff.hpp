// Handing work and audio between GStreamer's threads and the main context.
#pragma once
#include <gst/gst.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace corvane::speech {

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

// Keeps webrtcdsp's voice-activity verdicts in `voiced` as they are posted, on the
// thread that processes the audio they describe, so a gate further down the same
// thread sees them in step; every other message goes on to the bus's watch.
inline void route_voice_activity(GstBus* bus, std::atomic<bool>* voiced) {
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
        const GstStructure* s = gst_message_get_structure(m);
        if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ELEMENT || !s ||
            !gst_structure_has_name(s, "voice-activity"))
          return GST_BUS_PASS;
        gboolean voice = FALSE;
        gst_structure_get_boolean(s, "stream-has-voice", &voice);
        static_cast<std::atomic<bool>*>(data)->store(voice);
        gst_message_unref(m);
        return GST_BUS_DROP;
      },
      voiced, nullptr);
}

}  // namespace corvane::speech
