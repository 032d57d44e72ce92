// TokenChannel: the ordered per-call channel from the core to one page call. A
// leaf every layer may use; it knows nothing of commands, the bridge or the page.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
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
