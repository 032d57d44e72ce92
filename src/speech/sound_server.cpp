/*
 * Talks to the sound server in two ways: a one-shot listing that runs a private main loop and
 * blocks until its answers are in or time runs out, and a long-lived watch that rides on the
 * caller's GLib main context. In the watch, a ready connection or a server event leads to query(),
 * whose callbacks carry their findings through fields to answered(); tell() then drops repeats and
 * reports the rest from an idle source. A lost connection goes through lost(), which tears it down
 * and arms a timer that calls start() again.
 */
#include "speech/sound_server.hpp"

#include <glib.h>
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace corvane::speech {
namespace {

constexpr const char* kNoServer = "no sound server answers (PulseAudio or PipeWire)";
constexpr guint kReconnectSeconds = 3;

// Reads the error kept in the context, so it must be called before that context is released.
std::string server_failure(pa_context* c) {
  return std::string(kNoServer) + ": " + pa_strerror(pa_context_errno(c));
}

// The caller owns the returned reference. The context keeps its own copy of the properties, so the
// list can be freed here.
pa_context* new_context(pa_mainloop_api* api) {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Corvane");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "app.corvane");
  pa_context* c = pa_context_new_with_proplist(api, "Corvane", props);
  pa_proplist_free(props);
  return c;
}

// Only the server named by the environment (or the session's own) is asked: starting
// one behind the user's back would hear nothing of the call.
bool connect(pa_context* c) {
  // Success only means that connecting has begun; readiness or a later refusal arrives through the
  // state callback.
  return pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

// Filled by the query callbacks while list_audio_sources, which keeps it on its stack, turns the
// loop.
struct Listing {
  AudioSources sources;
  std::string default_source;
  std::string default_sink;
  std::map<std::string, std::string> monitor_of;  // sink name -> its monitor source
  int pending = 0;
  bool failed = false;
  std::string failure;
};

}  // namespace

std::expected<AudioSources, std::string> list_audio_sources(unsigned timeout_ms) {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* c = new_context(pa_mainloop_get_api(loop));
  Listing l;
  auto finish = [&] {
    pa_context_disconnect(c);
    pa_context_unref(c);
    pa_mainloop_free(loop);
  };
  if (!c || !connect(c)) {
    std::string why = c ? server_failure(c) : std::string(kNoServer);
    finish();
    return std::unexpected(why);
  }

  pa_context_set_state_callback(
      c,
      [](pa_context* ctx, void* data) {
        auto* listing = static_cast<Listing*>(data);
        pa_context_state_t state = pa_context_get_state(ctx);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
          listing->failed = true;
          listing->failure = server_failure(ctx);
          return;
        }
        if (state != PA_CONTEXT_READY) return;
        // One for each query below. The server query counts down in its single callback, the lists
        // at their closing call; eol is nonzero on an error too, so a refused list cannot leave
        // the wait hanging.
        listing->pending = 3;
        pa_operation_unref(pa_context_get_server_info(
            ctx,
            [](pa_context*, const pa_server_info* info, void* d) {
              auto* l2 = static_cast<Listing*>(d);
              if (info && info->default_sink_name) l2->default_sink = info->default_sink_name;
              if (info && info->default_source_name) l2->default_source = info->default_source_name;
              --l2->pending;
            },
            listing));
        pa_operation_unref(pa_context_get_sink_info_list(
            ctx,
            [](pa_context*, const pa_sink_info* info, int eol, void* d) {
              auto* l2 = static_cast<Listing*>(d);
              if (eol) {
                --l2->pending;
                return;
              }
              if (info && info->name && info->monitor_source_name)
                l2->monitor_of[info->name] = info->monitor_source_name;
            },
            listing));
        pa_operation_unref(pa_context_get_source_info_list(
            ctx,
            [](pa_context*, const pa_source_info* info, int eol, void* d) {
              auto* l2 = static_cast<Listing*>(d);
              if (eol) {
                --l2->pending;
                return;
              }
              if (!info || !info->name) return;
              AudioSource s{info->name, info->description ? info->description : info->name};
              if (info->monitor_of_sink != PA_INVALID_INDEX)
                l2->sources.monitors.push_back(std::move(s));
              else
                l2->sources.microphones.push_back(std::move(s));
            },
            listing));
      },
      &l);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool done = false;
  while (!l.failed) {
    // The count is also 0 before the queries are sent, so it means "all answered" only together
    // with the ready state.
    if (pa_context_get_state(c) == PA_CONTEXT_READY && l.pending == 0) {
      done = true;
      break;
    }
    // Worked out anew each round, so a run of events cannot stretch the wait: with a limit of 5000
    // ms and 1200 ms gone, the poll may sleep for at most 3,800,000 microseconds.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
        pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
      break;
  }
  // Disconnecting moves a live context to TERMINATED. With the callback still set, that would mark
  // the listing failed and replace the "no answer in time" text.
  pa_context_set_state_callback(c, nullptr, nullptr);
  finish();
  if (!done)
    return std::unexpected(l.failed ? l.failure : std::string(kNoServer) + ": no answer in time");

  // The default sink's name and the sink list come from separate queries, so they are matched only
  // once both are in. Without a match default_monitor stays empty.
  if (auto it = l.monitor_of.find(l.default_sink); it != l.monitor_of.end())
    l.sources.default_monitor = it->second;
  // If the default source is itself a monitor, default_microphone stays empty, so that an output's
  // sound is not offered as the user's voice.
  bool default_is_monitor = false;
  for (const auto& m : l.sources.monitors)
    if (m.name == l.default_source) default_is_monitor = true;
  if (!default_is_monitor) l.sources.default_microphone = l.default_source;
  return l.sources;
}

// Callbacks and timers hold a bare pointer to this object, so they must be detached before it
// goes.
struct CallAudioWatch::Impl {
  std::string chosen;
  Changed changed;
  GMainContext* context = nullptr;
  pa_glib_mainloop* loop = nullptr;
  pa_context* pa = nullptr;
  pa_operation* op = nullptr;  // the query in flight, if any
  bool again = false;          // something changed while it was in flight
  bool force = false;          // report even an unchanged answer
  guint reconnect = 0;
  // The last answer accepted by tell(), kept to recognise repeats; empty until the first one.
  std::optional<std::expected<AudioSource, std::string>> told;
  // Reports run from an idle source of their own, never inside libpulse's dispatch:
  // a handler may destroy the watch.
  std::optional<std::expected<AudioSource, std::string>> due;
  guint due_source = 0;

  // The connection goes before the loop that serves it, and the main context last, because
  // remove_source() still searches it.
  ~Impl() {
    drop_context();
    if (reconnect) remove_source(reconnect);
    if (due_source) remove_source(due_source);
    if (loop) pa_glib_mainloop_free(loop);
    if (context) g_main_context_unref(context);
  }

  // g_source_remove() searches only the default main context, while the watch may live on another
  // thread's context.
  void remove_source(guint id) {
    if (GSource* s = g_main_context_find_source_by_id(context, id)) g_source_destroy(s);
  }

  // The callbacks are cleared before disconnecting; otherwise the change to TERMINATED would enter
  // on_state() and lost() in the middle of the teardown.
  void drop_context() {
    if (op) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
      op = nullptr;
    }
    if (pa) {
      pa_context_set_state_callback(pa, nullptr, nullptr);
      pa_context_set_subscribe_callback(pa, nullptr, nullptr);
      pa_context_disconnect(pa);
      pa_context_unref(pa);
      pa = nullptr;
    }
  }

  void tell(std::expected<AudioSource, std::string> answer) {
    if (!force && told && *told == answer) return;
    force = false;
    told = answer;
    due = std::move(answer);
    // A report is already waiting and will pick up the newer answer: if A and then B arrive before
    // the idle source runs, the handler hears only B.
    if (due_source) return;
    GSource* s = g_idle_source_new();
    g_source_set_callback(
        s,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          // Cleared before the handler runs, so that a new answer can schedule its own report and
          // the destructor does not look for this source.
          self->due_source = 0;
          auto report = std::move(*self->due);
          self->due.reset();
          Changed c = self->changed;  // the handler may destroy the watch
          c(std::move(report));
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    due_source = g_source_attach(s, context);
    g_source_unref(s);
  }

  void start() {
    pa = new_context(pa_glib_mainloop_get_api(loop));
    if (!pa) return lost(kNoServer);
    pa_context_set_state_callback(pa, &Impl::on_state, this);
    if (!connect(pa)) return lost(server_failure(pa));
  }

  // The server is gone or never answered: say so and try again in a while.
  void lost(const std::string& why) {
    drop_context();
    // At most one retry timer is armed, however often the connection is lost meanwhile.
    if (!reconnect) {
      GSource* s = g_timeout_source_new_seconds(kReconnectSeconds);
      g_source_set_callback(
          s,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            // Cleared first, because start() may fail straight into lost(), which arms the next
            // retry only when this is 0.
            self->reconnect = 0;
            self->start();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      reconnect = g_source_attach(s, context);
      g_source_unref(s);
    }
    // Retries that fail with the same text are reported once, since tell() drops an equal answer.
    tell(std::unexpected(why));
  }

  static void on_state(pa_context* c, void* data) {
    auto* self = static_cast<Impl*>(data);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        // Events are subscribed to before the first query, so a change during that query leads to
        // another one.
        pa_context_set_subscribe_callback(c, &Impl::on_event, self);
        pa_operation_unref(
            pa_context_subscribe(c,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                     PA_SUBSCRIPTION_MASK_SINK |
                                                                     PA_SUBSCRIPTION_MASK_SOURCE),
                                 nullptr, nullptr));
        self->query();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->lost(server_failure(c));
        break;
      default:
        break;
    }
  }

  // The kind of event does not matter: the whole answer is asked for again, and tell() drops it if
  // nothing changed.
  static void on_event(pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
    static_cast<Impl*>(data)->query();
  }

  // One question at a time; events that arrive meanwhile ask once more at its end.
  void query() {
    // Nothing is lost by returning here, since on_state() queries as soon as a connection is
    // ready.
    if (!pa || pa_context_get_state(pa) != PA_CONTEXT_READY) return;
    if (op) {
      again = true;
      return;
    }
    again = false;
    if (!chosen.empty()) {
      op = pa_context_get_source_info_by_name(pa, chosen.c_str(), &Impl::on_chosen, this);
    } else {
      op = pa_context_get_server_info(pa, &Impl::on_server, this);
    }
  }

  void answered(std::expected<AudioSource, std::string> answer) {
    // Released first, because query() starts nothing while an operation is set.
    if (op) {
      pa_operation_unref(op);
      op = nullptr;
    }
    // This answer may already be stale, so it is dropped for a fresh one. Three events during one
    // query still cost only one more.
    if (again) return query();
    tell(std::move(answer));
  }

  // Called with the source's details and then once more to close the list. For an unknown name
  // only the closing call comes, which leaves `found` empty.
  static void on_chosen(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* self = static_cast<Impl*>(data);
    if (info) {
      self->found = info->name;
      self->found_description = info->description ? info->description : info->name;
      self->found_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
      return;  // the list ends with an eol call
    }
    (void)eol;
    // Taking the name also clears the field, so the next query cannot mistake it for its own
    // result.
    std::string name = std::exchange(self->found, std::string());
    if (name.empty())
      self->answered(
          std::unexpected("the chosen source \"" + self->chosen + "\" is not available"));
    else if (!self->found_monitor)  // a microphone would pass for the interviewer
      self->answered(
          std::unexpected("the chosen source \"" + self->chosen + "\" is no monitor of an output"));
    else
      self->answered(AudioSource{name, self->found_description});
  }

  static void on_server(pa_context* c, const pa_server_info* info, void* data) {
    auto* self = static_cast<Impl*>(data);
    // The first of two steps for the default output. The finished operation is replaced by the
    // sink query, so events arriving during the second step are still held back by query().
    if (self->op) pa_operation_unref(self->op);
    self->op = nullptr;
    if (!info || !info->default_sink_name || !*info->default_sink_name)
      return self->answered(std::unexpected(std::string("there is no default output")));
    self->sink = info->default_sink_name;
    self->op = pa_context_get_sink_info_by_name(c, info->default_sink_name, &Impl::on_sink, self);
  }

  static void on_sink(pa_context*, const pa_sink_info* info, int, void* data) {
    auto* self = static_cast<Impl*>(data);
    if (info) {
      self->found = info->monitor_source_name ? info->monitor_source_name : "";
      self->found_description = info->description ? info->description : self->sink;
      // Tells a sink without a monitor from a sink that was not found; `found` is empty in both
      // cases.
      self->found_sink = true;
      return;
    }
    std::string monitor = std::exchange(self->found, std::string());
    bool had_sink = std::exchange(self->found_sink, false);
    if (!had_sink)
      self->answered(std::unexpected("the default output \"" + self->sink + "\" is not available"));
    else if (monitor.empty())
      self->answered(std::unexpected("the default output \"" + self->sink +
                                     "\" offers no monitor to listen to"));
    else
      self->answered(AudioSource{monitor, self->found_description});
  }

  // Carry a result from a query's detail call to its closing call; `sink` lasts from on_server()
  // to on_sink() for the messages and as a fallback description.
  std::string found, found_description, sink;
  bool found_sink = false, found_monitor = false;
};

CallAudioWatch::CallAudioWatch(std::string chosen, Changed changed)
    : impl_(std::make_unique<Impl>()) {
  impl_->chosen = std::move(chosen);
  impl_->changed = std::move(changed);
  // Returns a reference of our own, which ~Impl gives back. The fields are set before start(),
  // which may fail at once, though even then the report waits for the main context to run.
  impl_->context = g_main_context_ref_thread_default();
  impl_->loop = pa_glib_mainloop_new(impl_->context);
  impl_->start();
}

CallAudioWatch::~CallAudioWatch() = default;

void CallAudioWatch::recheck() {
  // Stays set until the next tell(), so it survives a query in flight. Without a ready connection
  // the last answer is repeated; with no answer yet, the first one is reported anyway.
  impl_->force = true;
  if (impl_->pa && pa_context_get_state(impl_->pa) == PA_CONTEXT_READY)
    impl_->query();
  else if (impl_->told)
    impl_->tell(*impl_->told);
}

}  // namespace corvane::speech
