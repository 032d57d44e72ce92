// What the dictation and the listening session share of GStreamer: one-time
// initialisation, element probes, the recogniser's confidence and error texts, and
// starting a pipeline off the calling thread.
#pragma once
#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "speech/speech.hpp"

namespace corvane::speech::gst {

// What the recogniser is fed: its acoustic model is trained on 16 kHz mono speech.
inline constexpr const char* kSpeechCaps = "audio/x-raw,format=S16LE,rate=16000,channels=1";
// The same, fixed, for audio the app pushes itself.
inline constexpr const char* kPushedCaps =
    "audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved";
inline constexpr int kSpeechRate = 16000;

// The duration of `bytes` of speech-format audio.
GstClockTime duration_of(gsize bytes);
// A shallow copy of `b` (the samples are shared) stamped at `clock`, which advances.
GstBuffer* restamped(GstBuffer* b, GstClockTime& clock);
// A pipeline from its description, or null with `error_text` set.
GstElement* parse(const std::string& description, std::string& error_text);
// An element of a pipeline by name; the pipeline keeps it alive.
template <typename T>
T* by_name(GstElement* pipeline, const char* name) {
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (e) gst_object_unref(e);
  return reinterpret_cast<T*>(e);
}

// gst_init once per process, with the recogniser's library kept off standard error.
void ensure();
bool have(const char* element);

// The recogniser's log-probability (log base 1.0001, a 32-bit value in a long) as 0..1.
double to_confidence(glong raw);

// A resource error when opening a device is the only way the platform tells
// "refused" from "absent"; the server's own text says which.
Failure from_error(GError* error, const gchar* debug);

// Sets `pipeline` to PLAYING on a GStreamer thread (loading models and opening
// devices take a while). A failure is posted on the pipeline's bus as an error
// carrying `failure_text`; success runs `started` on that thread. Once `released`
// is set (under the pipeline's state lock, see release()), a start that has not
// happened yet does nothing.
void start_async(GstElement* pipeline, std::shared_ptr<std::atomic<bool>> released,
                 const std::string& failure_text, std::function<void()> started = {});

// Stops and drops a pipeline started with start_async; waits for a start in progress.
void release(GstElement*& pipeline, const std::shared_ptr<std::atomic<bool>>& released);

}  // namespace corvane::speech::gst
