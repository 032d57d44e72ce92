// The page operations: everything the page asks of the host besides the 21
// commands (dialogs, the files the user chose, its window, dropped files, the
// hotkey target, dictation, live listening, stopping a call). One table holds
// them, a row each: the name, the thread its handler runs on, the shape of its
// arguments and the handler. The bridge checks a call's arguments against the row
// before the handler runs, so a handler reads only keys of the shapes its row
// declares.
//
// To add an operation: write its handler beside the code it drives, add one row
// to page_operations() in operations.cpp, the same name with its arguments and
// result to ui/src/platform/operations.ts (a host test compares the two), and its
// good and bad calls to the table in tests/host/operations_test.cpp.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/switchboard.hpp"

namespace corvane {

class Host;
class PageReply;
struct Field;

// The answer to a message, or to arguments, of a form the door does not take.
inline constexpr const char* kMalformedMessage = "Malformed message";

// The shape of one JSON value, and how the page's map spells it.
struct Shape {
  enum class Kind { String, Boolean, Integer, Count, OneOf, List, Record };
  Kind kind = Kind::String;
  std::vector<std::string> texts;                    // OneOf: the texts allowed
  std::shared_ptr<const Shape> element;              // List: each element's shape
  std::string name;                                  // Record: the page's type name, if it has one
  std::shared_ptr<const std::vector<Field>> fields;  // Record

  bool fits(const nlohmann::json& value) const;
  // "string", "number", "'a' | 'b'", "DialogFilter[]", "{ a: string; b?: boolean }".
  std::string page_type() const;
};

struct Field {
  std::string key;
  Shape shape;
  bool optional = false;  // may be left out or sent as null
};

namespace shape {
Shape string();
Shape boolean();
// Any integer of a 64-bit range.
Shape integer();
// A non-negative integer.
Shape count();
Shape one_of(std::vector<std::string> texts);
Shape list(Shape element);
// An object with these keys (others are ignored); `name` is its type on the page.
Shape record(std::string name, std::vector<Field> fields);
}  // namespace shape

inline Field required(std::string key, Shape s) { return {std::move(key), std::move(s), false}; }
inline Field optional(std::string key, Shape s) { return {std::move(key), std::move(s), true}; }

enum class Thread {
  Gtk,     // on the GTK thread, which it must never hold up; it may answer later
  Worker,  // as a task of its own; it must not touch GTK or WebKit
};

// The one answer of a call; any thread (a worker's answer is carried to the GTK
// thread). Later answers are dropped.
class Answer {
 public:
  Answer(Host& host, std::shared_ptr<PageReply> reply, bool from_worker)
      : host_(&host), reply_(std::move(reply)), from_worker_(from_worker) {}
  void operator()(const CommandResult& result) const;
  void fail(const std::string& text) const { (*this)(std::unexpected(text)); }

 private:
  Host* host_;
  std::shared_ptr<PageReply> reply_;
  bool from_worker_;
};

struct Call {
  Host& host;
  // The calling page's view and its window's label; the view on the GTK thread only.
  WebKitWebView* view;
  std::string window;
  // Only the keys the row declares, each of its shape; an optional one left out
  // (or sent as null) is absent.
  nlohmann::json args;
  Answer answer;

  // A required string argument.
  const std::string& text(const char* key) const {
    return args.at(key).get_ref<const std::string&>();
  }
};

struct Operation {
  std::string_view name;
  Thread thread;
  std::vector<Field> args;
  std::function<void(const Call&)> handler;
};

// Every page operation, in the order of the page's map.
const std::vector<Operation>& page_operations();
const Operation* find_operation(std::string_view name);

// `args` as the handler of `op` sees it, or kMalformedMessage when it is not an
// object of the row's shape.
std::expected<nlohmann::json, std::string> check_operation_args(const Operation& op,
                                                                const nlohmann::json& args);

}  // namespace corvane
