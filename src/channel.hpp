// TokenChannel: the ordered per-call channel from the core to one page call. A
// leaf every layer may use; it knows nothing of commands, the bridge or the page.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace corvane {

// Raised from any thread when the page stops a call (the user's Stop). A call
// that streams over the channel watches it and ends with what has arrived.
class StopSignal {
 public:
  void raise() { raised_.store(true, std::memory_order_relaxed); }
  bool raised() const { return raised_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> raised_{false};
};

// The stop signals of the calls a maker of channels has running, by the maker's
// own key (a page) and the channel's id, so that a call can be stopped by the
// id its page knows. A signal is found only while its call still holds it.
class StopBoard {
 public:
  std::shared_ptr<StopSignal> open(const void* owner, std::uint64_t id) {
    auto signal = std::make_shared<StopSignal>();
    std::lock_guard lock(mutex_);
    std::erase_if(signals_, [](const auto& entry) { return entry.second.expired(); });
    signals_[{owner, id}] = signal;
    return signal;
  }
  // Raises the signal of a call still running; false when there is none.
  bool stop(const void* owner, std::uint64_t id) {
    std::shared_ptr<StopSignal> signal;
    {
      std::lock_guard lock(mutex_);
      auto it = signals_.find({owner, id});
      if (it == signals_.end()) return false;
      signal = it->second.lock();
      if (!signal) signals_.erase(it);
    }
    if (!signal) return false;
    signal->raise();
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<const void*, std::uint64_t>, std::weak_ptr<StopSignal>> signals_;
};

// Where text fragments go, one call per fragment, in order.
using FragmentSink = std::function<void(const std::string& fragment)>;

// Each send is one text fragment; whoever made the channel delivers them in order
// (the host: before the call's reply). A default channel drops what it is sent.
class TokenChannel {
 public:
  TokenChannel() = default;
  explicit TokenChannel(FragmentSink sink, std::shared_ptr<const StopSignal> stop = nullptr)
      : sink_(std::make_shared<FragmentSink>(std::move(sink))), stop_(std::move(stop)) {}
  void send(const std::string& fragment) const {
    if (sink_ && *sink_) (*sink_)(fragment);
  }
  // The channel as a plain sink, for code that only passes fragments on.
  FragmentSink sink() const {
    return [sink = sink_](const std::string& fragment) {
      if (sink && *sink) (*sink)(fragment);
    };
  }
  // Whether whoever made the channel has stopped the call.
  bool stopped() const { return stop_ && stop_->raised(); }

 private:
  std::shared_ptr<FragmentSink> sink_;
  std::shared_ptr<const StopSignal> stop_;
};

}  // namespace corvane
