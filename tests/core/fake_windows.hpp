// Windows for the core tests: labelled windows with a visibility flag, a
// log of every request, and requests that can be told to fail.
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/testkit.hpp"

namespace corvane::testing {

class FakeWindows : public Windows {
 public:
  std::map<std::string, bool> visible;  // label -> shown
  std::set<std::string>
      failing;  // "create", "visible", "hide:overlay", "show:main", "focus:overlay", ...
  std::vector<std::string> log;  // "hide:main", "show:overlay", "focus:main", "create", ...

  bool exists(const std::string& label) override { return visible.contains(label); }
  std::expected<void, std::string> create_overlay() override {
    log.push_back("create");
    if (failing.contains("create")) return std::unexpected("cannot create overlay");
    visible[kOverlayWindow] = true;
    return {};
  }
  std::expected<bool, std::string> is_visible(const std::string& label) override {
    if (failing.contains("visible")) return std::unexpected("cannot query " + label);
    return visible.at(label);
  }
  std::expected<void, std::string> hide(const std::string& label) override {
    return op("hide", label, false);
  }
  std::expected<void, std::string> show(const std::string& label) override {
    return op("show", label, true);
  }
  std::expected<void, std::string> focus(const std::string& label) override {
    return op("focus", label, true);
  }

 private:
  std::expected<void, std::string> op(const std::string& what, const std::string& label,
                                      bool shown) {
    std::string key = what + ":" + label;
    log.push_back(key);
    if (failing.contains(key)) return std::unexpected("cannot " + key);
    if (what != "focus") visible.at(label) = shown;
    return {};
  }
};

// A FakeApp whose windows are a FakeWindows; its "GTK thread" runs work inline.
class WindowedApp : public FakeApp {
 public:
  using FakeApp::FakeApp;
  Windows& windows() override { return fake_windows; }
  FakeWindows fake_windows;
};

}  // namespace corvane::testing
