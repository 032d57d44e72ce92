/*
 * Starts and stops pipelines without letting the two cross, and converts GStreamer's sizes, scores
 * and errors into the app's terms. start_async and release cooperate through a shared flag and the
 * pipeline's state lock, so a pipeline given to one must be dropped through the other with the
 * same flag. ensure() has to come before the other calls here, since they rely on an initialised
 * GStreamer.
 */
#include "speech/gst_support.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace corvane::speech::gst {
namespace {

// The recogniser's library writes its whole configuration and progress to
// standard error; the app writes only its own lines there. The library is loaded
// with the GStreamer plugin, so it is silenced through the copy already in memory.
void silence_recogniser_log() {
  GstPluginFeature* feature = GST_PLUGIN_FEATURE(gst_element_factory_find("pocketsphinx"));
  if (!feature) return;
  // Loading may return a different object from the one passed in, so both references are dropped.
  if (GstPluginFeature* loaded = gst_plugin_feature_load(feature)) gst_object_unref(loaded);
  gst_object_unref(feature);
  if (void* lib = dlopen("libsphinxbase.so.3", RTLD_NOW | RTLD_NOLOAD)) {
    using SetLog = FILE* (*)(FILE*);
    if (auto set_log = reinterpret_cast<SetLog>(dlsym(lib, "err_set_logfp"))) set_log(nullptr);
    // Gives back only the count this dlopen added; the plugin keeps the library mapped.
    dlclose(lib);
  }
}

struct StartJob {
  std::shared_ptr<std::atomic<bool>> released;
  std::string failure_text;
  std::function<void()> started;
};

}  // namespace

GstClockTime duration_of(gsize bytes) {
  // Two bytes per sample: 640 bytes are 320 samples, or 20 ms. The scaling helper avoids overflow
  // in the intermediate product.
  return gst_util_uint64_scale(bytes / 2, GST_SECOND, kSpeechRate);
}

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
    // The parser can return a partly built pipeline along with an error; callers must not get that
    // one.
    if (p) gst_object_unref(p);
    return nullptr;
  }
  return p;
}

void ensure() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    silence_recogniser_log();
  });
}

bool have(const char* element) {
  GstElementFactory* f = gst_element_factory_find(element);
  if (!f) return false;
  gst_object_unref(f);
  return true;
}

double to_confidence(glong raw) {
  // Keeps the low 32 bits and reads them as signed: 4294957296 becomes -10000, which gives about
  // 0.37.
  auto log_prob = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
  double p = std::pow(1.0001, static_cast<double>(log_prob));
  return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

Failure from_error(GError* error, const gchar* debug) {
  std::string message = error && error->message ? error->message : "Audio capture failed";
  // The debug text helps to classify the error but is not part of the message returned.
  std::string all = message + " " + (debug ? debug : "");
  for (const char* denied :
       {"Access denied", "access denied", "Permission denied", "not authorized"})
    if (all.find(denied) != std::string::npos) return {"not-allowed", message};
  return {"audio-capture", message};
}

void start_async(GstElement* pipeline, std::shared_ptr<std::atomic<bool>> released,
                 const std::string& failure_text, std::function<void()> started) {
  gst_element_call_async(
      pipeline,
      [](GstElement* element, gpointer data) {
        auto* job = static_cast<StartJob*>(data);
        // Under the state lock, so a release either comes first (and this does
        // nothing) or waits until the pipeline has started and then stops it.
        GST_STATE_LOCK(element);
        if (!job->released->load()) {
          // An asynchronous state change also counts as success, so `started` may run before
          // PLAYING is reached. It runs with the state lock held and must not wait for a thread
          // that is inside release().
          if (gst_element_set_state(element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            GError* e = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ,
                                            job->failure_text.c_str());
            gst_element_post_message(element,
                                     gst_message_new_error(GST_OBJECT(element), e, nullptr));
            g_error_free(e);
          } else if (job->started) {
            job->started();
          }
        }
        GST_STATE_UNLOCK(element);
      },
      new StartJob{std::move(released), failure_text, std::move(started)},
      [](gpointer data) { delete static_cast<StartJob*>(data); });
}

void release(GstElement*& pipeline, const std::shared_ptr<std::atomic<bool>>& released) {
  if (!pipeline) return;
  // Set before the state change, which takes the state lock: a start still to come then sees the
  // flag. Going to NULL joins the streaming threads, so release() must not be called from one of
  // them.
  released->store(true);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  pipeline = nullptr;
}

}  // namespace corvane::speech::gst
