// The shell operations the page uses besides the commands: native dialogs, writing
// a file the user chose to save, keeping a dropped file, a chosen file's size, the
// window's size and move, and opening links in the system browser.
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <fmt/core.h>

#include "endpoints.hpp"
#include "shell/gtk/shell.hpp"

namespace corvane {

using nlohmann::json;

namespace {

// Turns the page's `filters` array into chooser filters, each with a name and a list of extensions
// without the dot. A missing or non-array value leaves the dialog unfiltered, and entries that are
// not objects are skipped.
void add_filters(GtkFileChooser* chooser, const json& args) {
  if (!args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", "").c_str());
    for (const auto& ext : f.value("extensions", json::array()))
      if (ext.is_string()) {
        std::string e = ext.get<std::string>();
        // "pdf" becomes the pattern "*.pdf", while a lone "*" stays as it is and matches every
        // file.
        gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
        // Case-insensitive match for upper-case suffixes (RESUME.PDF).
        std::string upper;
        for (char c : e) upper += static_cast<char>(g_ascii_toupper(c));
        // "pdf" adds "*.PDF" as well; "*" or "7" has no upper-case form of its own, so no second
        // pattern is added. Mixed case such as "Pdf" is not covered.
        if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      }
    // The chooser takes over the filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Any unknown or missing `kind` falls back to the info style.
GtkMessageType message_type(const json& args) {
  std::string kind = args.value("kind", "info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

}  // namespace

// Runs on the GTK thread and picks the operation by name; each branch answers through `reply` and
// returns. Dialogs and file writes answer later, so they keep their own shared copy of `reply`
// alive after this call has ended.
void Shell::on_shell_op(WebKitWebView* view, const std::string& op, const json& args,
                        std::shared_ptr<PageReply> reply) {
  GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  auto fail = [&](const std::string& text) { reply->send(std::unexpected(text)); };

  if (op == "open_dialog" || op == "save_dialog") {
    bool saving = op == "save_dialog";
    std::string title = args.value("title", saving ? "Save File" : "Open File");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        saving ? "_Save" : "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    add_filters(chooser, args);
    if (saving) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      std::string def = args.value("defaultPath", "");
      if (!def.empty()) {
        // An absolute path sets both the folder and the name: "/home/me/cv.pdf" opens in /home/me
        // with "cv.pdf" typed in. The name is set separately because the file may not exist yet.
        // Anything else is used only as the suggested name.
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
      Shell* shell;
      std::shared_ptr<PageReply> reply;
      bool saving;
    };
    // The signal carries a single raw pointer, so the state lives on the heap until the response
    // handler deletes it.
    auto* pending = new Pending{this, reply, saving};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* p = static_cast<Pending*>(data);
                       // Stays null when the user cancels, which the page receives as a successful
                       // answer rather than an error.
                       json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                         if (file) {
                           // Besides being sent to the page, the path is recorded as chosen:
                           // write_file later accepts only paths from save dialogs, while
                           // file_size accepts those from either kind.
                           result = file;
                           (p->saving ? p->shell->saveable_paths_ : p->shell->opened_paths_).insert(file);
                           g_free(file);
                         }
                       }
                       p->reply->send(result);
                       delete p;
                       // Drops the reference from gtk_file_chooser_native_new, which had to last
                       // until the response because nothing else owned the dialog.
                       g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return;
  }

  if (op == "confirm_dialog" || op == "message_dialog") {
    bool ask = op == "confirm_dialog";
    // The message is passed as an argument to "%s", so a '%' in the page's text is shown
    // literally.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(args),
                                               ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                               args.value("message", "").c_str());
    std::string title = args.value("title", "Corvane");
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* held = new std::shared_ptr<PageReply>(reply);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* r = static_cast<std::shared_ptr<PageReply>*>(data);
                       // Closing the dialog without a button gives another response code and so
                       // counts as false.
                       bool ok = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                       (*r)->send(json(ok));
                       delete r;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     held);
    gtk_widget_show(dialog);
    return;
  }

  if (op == "write_file") {
    std::string path = args.value("path", "");
    // The path must equal a recorded one character for character. This is checked before the work
    // leaves the GTK thread, so the set is not touched from the worker.
    if (!saveable_paths_.contains(path)) return fail("Writing is allowed only to a file chosen in a save dialog");
    std::string b64 = args.value("base64", "");
    // Decoding and writing may take long for a large file, so both run off the GTK thread. The
    // lambda copies its strings because the locals are gone by the time it runs.
    runtime_.spawn([this, path, b64, reply] {
      gsize len = 0;
      guchar* bytes = g_base64_decode(b64.c_str(), &len);
      GError* error = nullptr;
      // The length is passed explicitly because the decoded data may contain zero bytes. GLib
      // writes a temporary file and renames it over the target, so a failed write does not leave a
      // half-written one.
      bool ok = g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(bytes),
                                    static_cast<gssize>(len), &error);
      g_free(bytes);
      CommandResult result = json(nullptr);
      if (!ok) {
        result = std::unexpected(fmt::format("Failed to write {}: {}", path, error->message));
        g_error_free(error);
      }
      // PageReply may be used only on the GTK thread, so the result travels back there before it
      // is sent.
      post_to_main([reply, result] { reply->send(result); });
    });
    return;
  }

  if (op == "store_dropped_file") return store_dropped_file(args, reply);

  if (op == "file_size") {
    std::string path = args.value("path", "");
    if (!opened_paths_.contains(path) && !saveable_paths_.contains(path))
      return fail("Only a file chosen in a dialog can be measured");
    GStatBuf st;
    if (g_stat(path.c_str(), &st) != 0) return fail(fmt::format("Cannot read {}", path));
    reply->send(json(static_cast<std::uint64_t>(st.st_size)));
    return;
  }

  if (op == "set_size") {
    int w = args.value("width", 0), h = args.value("height", 0);
    // A missing width or height reads as 0 and is refused here too.
    if (w <= 0 || h <= 0) return fail("Invalid window size");
    gtk_window_resize(parent, w, h);
    reply->send(json(nullptr));
    return;
  }

  if (op == "start_drag") {
    // The message from the page carries no pointer position, so it is asked from the display;
    // without a seat or pointer the drag starts from 0, 0.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    // The 1 is the primary mouse button, the one taken to be held during the move.
    gtk_window_begin_move_drag(parent, 1, x, y, GDK_CURRENT_TIME);
    reply->send(json(nullptr));
    return;
  }

  if (op == "open_url") {
    std::string url = args.value("url", "");
    if (!(url.starts_with("https://") || url.starts_with("http://")))
      return fail("Only http and https links can be opened");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = fmt::format("Failed to open {}: {}", url, error->message);
      g_error_free(error);
      return fail(text);
    }
    reply->send(json(nullptr));
    return;
  }

  if (op == "hotkey_target") {
    // A global hotkey acts in one window: the overlay while it is shown, else the main one.
    auto overlay = windows_shell_.is_visible(kOverlayWindow);
    // If the visibility query yields no value, the overlay counts as hidden and the main window is
    // named.
    reply->send(json(overlay && *overlay ? kOverlayWindow : kMainWindow));
    return;
  }

  if (op == "account_config") {
    // The account service's project address and public key are build settings.
    const auto& e = endpoints();
    // Both values are needed; with only one set the page gets the error instead of half a
    // configuration.
    if (e.supabase.empty() || e.supabase_anon_key.empty())
      return fail("No account service is configured in this build");
    reply->send(json{{"url", e.supabase}, {"anonKey", e.supabase_anon_key}});
    return;
  }

  // Reached only when no branch above matched, so an unknown name still gets an answer.
  fail(fmt::format("Unknown shell operation {}", op));
}

}  // namespace corvane
