// TokenChannel: the ordered per-call channel from the core to one page call. A
// leaf every layer may use; it knows nothing of commands, the bridge or the page.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace corvane {

// Where text fragments go, one call per fragment, in order.
using FragmentSink = std::function<void(const std::string& fragment)>;

// Each send is one text fragment; whoever made the channel delivers them in order
// (the host: before the call's reply). A default channel drops what it is sent.
class TokenChannel {
 public:
  TokenChannel() = default;
  explicit TokenChannel(FragmentSink sink)
      : sink_(std::make_shared<FragmentSink>(std::move(sink))) {}
  void send(const std::string& fragment) const {
    if (sink_ && *sink_) (*sink_)(fragment);
  }
  // The channel as a plain sink, for code that only passes fragments on.
  FragmentSink sink() const {
    return [sink = sink_](const std::string& fragment) {
      if (sink && *sink) (*sink)(fragment);
    };
  }

 private:
  std::shared_ptr<FragmentSink> sink_;
};

}  // namespace corvane
