// Native dialogs for the page: open and save (whose answers become the files the
// user chose), a yes/no question and a message. Each answers when the user closes
// it: the chosen path or null, true when confirmed. GTK thread.
#pragma once

namespace corvane {

struct Call;

void open_dialog(const Call& call);
void save_dialog(const Call& call);
void confirm_dialog(const Call& call);
void message_dialog(const Call& call);

}  // namespace corvane
