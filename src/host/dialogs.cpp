// The page's native dialogs over GTK. What the user picks in an open or save dialog
// joins the files the user chose; nothing else of the file system is open to the page.
#include "host/dialogs.hpp"

#include <gtk/gtk.h>

#include "host/chosen_files.hpp"
#include "host/host.hpp"
#include "host/operations.hpp"

namespace corvane {

using nlohmann::json;

namespace {

GtkWindow* parent_of(WebKitWebView* view) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  for (const auto& f : args.value("filters", json::array())) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f["name"].get_ref<const std::string&>().c_str());
    for (const auto& ext : f["extensions"]) {
      const std::string& e = ext.get_ref<const std::string&>();
      // The pattern "*" stands alone and matches every file; "pdf" becomes "*.pdf".
      gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
      // Case-insensitive match for upper-case suffixes (RESUME.PDF).
      std::string upper;
      for (char c : e) upper += static_cast<char>(g_ascii_toupper(c));
      // "pdf" also gets "*.PDF", while "*" has no upper-case form and so gets no second pattern.
      if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A missing or unknown kind falls back to the info style.
GtkMessageType message_type(const json& args) {
  std::string kind = args.value("kind", "info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Shows the chooser and returns at once; the answer goes out later from the response handler.
// Whatever that handler needs is therefore copied to the heap and does not rely on `call` still
// existing.
void file_dialog(const Call& call, bool saving) {
  const json& args = call.args;
  std::string title = args.value("title", saving ? "Save File" : "Open File");
  // The native chooser is a plain object and not a widget, so this code holds its reference until
  // the response handler drops it.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent_of(call.view),
      saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      saving ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  add_filters(chooser, args);
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string def = args.value("defaultPath", "");
    if (!def.empty()) {
      if (g_path_is_absolute(def.c_str())) {
        // Moves the chooser to the file's folder. The name is set separately below because the
        // file to save may not exist yet.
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
    Answer answer;
    bool saving;
  };
  // Owned by the response handler, which deletes it after answering.
  auto* pending = new Pending{&call.host, call.answer, saving};
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // Stays null unless a file was accepted, so cancelling and closing the dialog both answer
        // null.
        json result = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
          if (file) {
            result = file;
            // Recorded before the answer is sent, so the path already counts as chosen when the
            // page first learns it.
            p->host->chosen_files().add(file, p->saving ? FileUse::Write : FileUse::Read);
            g_free(file);
          }
        }
        p->answer(result);
        delete p;
        g_object_unref(d);
      }),
      pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Serves both the question and the plain message: `ask` only adds the Cancel button. The text is
// passed through "%s" so that a percent sign in it is not taken as a format.
void question_dialog(const Call& call, bool ask) {
  const json& args = call.args;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_of(call.view), GTK_DIALOG_MODAL, message_type(args),
      ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", call.text("message").c_str());
  std::string title = args.value("title", "Corvane");
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A heap copy, because the response arrives after this function has returned; the handler
  // deletes it.
  auto* held = new Answer(call.answer);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* answer = static_cast<Answer*>(data);
                     // Closing the window without pressing a button arrives as another response
                     // code and so answers false, even for a plain message.
                     bool ok = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     (*answer)(json(ok));
                     delete answer;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   held);
  gtk_widget_show(dialog);
}

}  // namespace

void open_dialog(const Call& call) { file_dialog(call, false); }
void save_dialog(const Call& call) { file_dialog(call, true); }
void confirm_dialog(const Call& call) { question_dialog(call, true); }
void message_dialog(const Call& call) { question_dialog(call, false); }

}  // namespace corvane
