// Live listening for the page: the "listen_*" operations over the speech layer's
// listening session (the call's audio and, optionally, the microphone). One
// session for the whole app at a time, owned by the host; what it hears goes as
// events to the window that started it, each tagged with the session's id.
// GTK thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "commands/switchboard.hpp"

namespace corvane {

class Host;
struct Call;
namespace speech {
class ListeningSession;
}

class LiveListening {
 public:
  explicit LiveListening(Host& host);
  ~LiveListening();
  LiveListening(const LiveListening&) = delete;
  LiveListening& operator=(const LiveListening&) = delete;

  // {callSource?, microphone?, transcribeUser, endSilenceMs, audio}: replaces any
  // session (its window hears "listen-end") and answers {"session": id}. The
  // machine lacking what listening needs is the call's failure; sources that
  // cannot be heard arrive as "listen-status" events.
  void start(const Call& call);
  // {session}: releases every stream of that session; answers null.
  void stop(const Call& call);

  // The window has gone: its session, if any, is released.
  void release(const std::string& window);
  // Process exit: every stream is released before the audio server notices.
  void release_all();

 private:
  void release_current(bool tell);

  Host& host_;
  std::uint64_t last_id_ = 0;
  std::uint64_t id_ = 0;
  std::string window_;
  std::unique_ptr<speech::ListeningSession> session_;
};

// The sound server's sources for the pickers (blocks: call it on a worker):
// {"monitors": [{name, description}], "microphones": [...], "defaultMonitor",
// "defaultMicrophone"}, or the reason no list could be had.
CommandResult audio_sources();

}  // namespace corvane
