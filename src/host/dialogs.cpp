// Native dialogs for the page (open, save, confirm, message) and the files the
// user chose in them: writing a file picked in a save dialog, and the size of a
// picked file. No other path of the file system is open to the page.
#include <fmt/core.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include "host/bridge.hpp"
#include "host/host.hpp"
#include "host/shell_ops.hpp"
#include "text/base64.hpp"

namespace corvane {

using nlohmann::json;

namespace {

GtkWindow* parent_of(WebKitWebView* view) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  if (!args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", "").c_str());
    for (const auto& ext : f.value("extensions", json::array()))
      if (ext.is_string()) {
        std::string e = ext.get<std::string>();
        gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
        // Case-insensitive match for upper-case suffixes (RESUME.PDF).
        std::string upper;
        for (char c : e) upper += static_cast<char>(g_ascii_toupper(c));
        if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

GtkMessageType message_type(const json& args) {
  std::string kind = args.value("kind", "info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void file_dialog(Host& host, WebKitWebView* view, const json& args,
                 std::shared_ptr<PageReply> reply, bool saving) {
  std::string title = args.value("title", saving ? "Save File" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent_of(view),
      saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      saving ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  add_filters(chooser, args);
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string def = args.value("defaultPath", "");
    if (!def.empty()) {
      if (g_path_is_absolute(def.c_str())) {
        gtk_file_chooser_set_filename(chooser, def.c_str());
        gchar* base = g_path_get_basename(def.c_str());
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_name(chooser, def.c_str());
      }
    }
  }
  struct Pending {
    Host* host;
    std::shared_ptr<PageReply> reply;
    bool saving;
  };
  auto* pending = new Pending{&host, std::move(reply), saving};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     json result = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       if (file) {
                         result = file;
                         ChosenFiles& chosen = p->host->chosen_files();
                         (p->saving ? chosen.saveable : chosen.opened).insert(file);
                         g_free(file);
                       }
                     }
                     p->reply->send(result);
                     delete p;
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void question_dialog(WebKitWebView* view, const json& args, std::shared_ptr<PageReply> reply,
                     bool ask) {
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(view), GTK_DIALOG_MODAL, message_type(args),
                                             ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                             args.value("message", "").c_str());
  std::string title = args.value("title", "Corvane");
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* held = new std::shared_ptr<PageReply>(std::move(reply));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* r = static_cast<std::shared_ptr<PageReply>*>(data);
                     bool ok = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     (*r)->send(json(ok));
                     delete r;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   held);
  gtk_widget_show(dialog);
}

}  // namespace

void open_dialog(Host& host, WebKitWebView* view, const json& args,
                 std::shared_ptr<PageReply> reply) {
  file_dialog(host, view, args, std::move(reply), false);
}

void save_dialog(Host& host, WebKitWebView* view, const json& args,
                 std::shared_ptr<PageReply> reply) {
  file_dialog(host, view, args, std::move(reply), true);
}

void confirm_dialog(Host&, WebKitWebView* view, const json& args,
                    std::shared_ptr<PageReply> reply) {
  question_dialog(view, args, std::move(reply), true);
}

void message_dialog(Host&, WebKitWebView* view, const json& args,
                    std::shared_ptr<PageReply> reply) {
  question_dialog(view, args, std::move(reply), false);
}

void write_file(Host& host, WebKitWebView*, const json& args, std::shared_ptr<PageReply> reply) {
  std::string path = args.value("path", "");
  if (!host.chosen_files().saveable.contains(path))
    return reply->fail("Writing is allowed only to a file chosen in a save dialog");
  std::string b64 = args.value("base64", "");
  host.runtime().spawn([&host, path, b64, reply] {
    CommandResult result = json(nullptr);
    if (auto bytes = text::decode_base64(b64); !bytes) {
      // Nothing is written from bytes that did not arrive whole.
      result = std::unexpected(fmt::format("Failed to write {}: {}", path, bytes.error()));
    } else {
      GError* error = nullptr;
      if (!g_file_set_contents(path.c_str(), bytes->data(), static_cast<gssize>(bytes->size()),
                               &error)) {
        result = std::unexpected(fmt::format("Failed to write {}: {}", path, error->message));
        g_error_free(error);
      }
    }
    host.post_to_main([reply, result] { reply->send(result); });
  });
}

void file_size(Host& host, WebKitWebView*, const json& args, std::shared_ptr<PageReply> reply) {
  std::string path = args.value("path", "");
  const ChosenFiles& chosen = host.chosen_files();
  if (!chosen.opened.contains(path) && !chosen.saveable.contains(path))
    return reply->fail("Only a file chosen in a dialog can be measured");
  GStatBuf st;
  if (g_stat(path.c_str(), &st) != 0) return reply->fail(fmt::format("Cannot read {}", path));
  reply->send(json(static_cast<std::uint64_t>(st.st_size)));
}

}  // namespace corvane
