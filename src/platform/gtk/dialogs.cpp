/*
 * Implements the dialog commands on two helpers: show_choice puts up a non-blocking message dialog
 * whose buttons answer with their index, and show_question reduces that to whether the first
 * button was chosen. read_question gathers and checks the shared arguments and fills in each
 * command's default labels. Each message dialog command replies from the response handler once the
 * user answers, not while the dialog is open. The folder command uses a native file chooser
 * instead and answers the chosen path or null.
 */
#include "platform/gtk/dialogs.hpp"

#include <gtk/gtk.h>

#ifdef KESTRUM_AUTOMATION
#include <cstdlib>
#include <fstream>
#endif

#include "platform/gtk/shell.hpp"

namespace kestrum {

namespace {

// A missing kind means "info"; any other unknown value is an error.
std::expected<GtkMessageType, std::string> message_type(const std::optional<std::string>& kind) {
  if (!kind || *kind == "info") return GTK_MESSAGE_INFO;
  if (*kind == "warning") return GTK_MESSAGE_WARNING;
  if (*kind == "error") return GTK_MESSAGE_ERROR;
  return std::unexpected("invalid args `kind` for a dialog: expected \"info\", \"warning\" or \"error\"");
}

struct Question {
  std::string message;
  std::optional<std::string> title;
  GtkMessageType type;
  std::string ok_label;
  std::optional<std::string> cancel_label;  // none: a message with one button
};

std::expected<Question, std::string> read_question(std::string_view command, const Json& json,
                                                   std::string default_ok, std::optional<std::string> default_cancel) {
  FacilityArgs args(command, json);
  auto message = args.string("message");
  auto title = args.optional_string("title");
  auto kind = args.optional_string("kind");
  auto ok_label = args.optional_string("okLabel");
  auto cancel_label = args.optional_string("cancelLabel");
  // Every argument is read before any is checked, so the error reported is the first failing one
  // in this order.
  if (auto error = first_error(message, title, kind, ok_label, cancel_label)) return std::unexpected(*error);
  auto type = message_type(*kind);
  if (!type) return std::unexpected(type.error());
  // Without a default cancel label the question has one button and cancelLabel is ignored; with
  // one, cancelLabel overrides it, so dialog.confirm with cancelLabel "Stop" shows OK and Stop.
  return Question{*message, *title, *type, ok_label->value_or(default_ok),
                  default_cancel ? std::optional(cancel_label->value_or(*default_cancel)) : std::nullopt};
}

#ifdef KESTRUM_AUTOMATION
// End-to-end tests cannot read a native window's text, so test builds write
// each question to the file they name, one JSON line per dialog.
void record_question(const Question& question) {
  // Without the variable nothing is written.
  const char* log = std::getenv("KESTRUM_E2E_DIALOG_LOG");
  if (!log) return;
  Json line = {{"title", question.title.value_or("")}, {"message", question.message}};
  std::ofstream(log, std::ios::app) << line.dump() << '\n';
}
#endif

// Shows the dialog without blocking the loop. Its first choice is the
// default (Enter); Escape or closing the window chooses none of them.
// Answers the index chosen, or nothing.
void show_choice(GtkWindow* parent, const Question& question, const std::vector<std::string>& choices,
                 std::function<void(std::optional<int>)> answered) {
#ifdef KESTRUM_AUTOMATION
  record_question(question);
#endif
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), question.type,
                                             GTK_BUTTONS_NONE, "%s", question.message.c_str());
  if (question.title) gtk_window_set_title(GTK_WINDOW(dialog), question.title->c_str());
  // Added from the last, so that the default stands rightmost as the desktop places it.
  for (int index = static_cast<int>(choices.size()) - 1; index >= 0; --index)
    gtk_dialog_add_button(GTK_DIALOG(dialog), choices[index].c_str(), index);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // The callback lives on the heap; the closure's destroy notifier deletes it when the dialog is
  // destroyed.
  auto* callback = new std::function<void(std::optional<int>)>(std::move(answered));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        // Moved out first, because destroying the dialog releases the closure and deletes the
        // stored function.
        auto done = std::move(*static_cast<std::function<void(std::optional<int>)>*>(data));
        gtk_widget_destroy(GTK_WIDGET(self));  // frees `data`
        // Button responses are the non-negative indices; the responses GTK gives for Escape or
        // closing the window are negative and yield no choice.
        done(response >= 0 ? std::optional<int>(response) : std::nullopt);
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void(std::optional<int>)>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

// Shows the dialog without blocking the loop; answers whether the user chose OK.
void show_question(GtkWindow* parent, const Question& question, std::function<void(bool)> answered) {
  std::vector<std::string> buttons{question.ok_label};
  if (question.cancel_label) buttons.push_back(*question.cancel_label);
  // OK is index 0, so Cancel, Escape and closing all answer false.
  show_choice(parent, question, buttons, [answered = std::move(answered)](std::optional<int> chosen) { answered(chosen == 0); });
}

}  // namespace

void show_error(GtkWindow* parent, const std::string& title, const std::string& message) {
  // No one waits for the answer.
  show_choice(parent, Question{message, title, GTK_MESSAGE_ERROR, "OK", std::nullopt}, {"OK"}, [](std::optional<int>) {});
}

void add_dialog_commands(FacilityTable& table, Shell& shell) {
  // Makes a handler for a two-button command whose labels default to ok and cancel; the command
  // name is copied in for error messages.
  auto question = [&shell](std::string command, std::string ok, std::string cancel) {
    return [&shell, command, ok, cancel](const Json& json, Reply reply) {
      auto q = read_question(command, json, ok, cancel);
      if (!q) return reply(answer_error(q.error()));
      show_question(shell.main_window(), *q, [reply](bool yes) { reply(answer_ok(yes)); });
    };
  };
  table["dialog.ask"] = question("dialog.ask", "Yes", "No");
  table["dialog.confirm"] = question("dialog.confirm", "OK", "Cancel");
  table["dialog.choose"] = [&shell](const Json& json, Reply reply) {
    auto q = read_question("dialog.choose", json, "OK", std::nullopt);
    if (!q) return reply(answer_error(q.error()));
    // The buttons shown are these labels, and the answer is the chosen index or null.
    auto choices = FacilityArgs("dialog.choose", json).strings("choices");
    if (!choices) return reply(answer_error(choices.error()));
    if (choices->size() < 2 || choices->size() > 3)
      return reply(answer_error("invalid args `choices` for command `dialog.choose`: expected 2 or 3 labels"));
    show_choice(shell.main_window(), *q, *choices,
                [reply](std::optional<int> chosen) { reply(answer_ok(chosen ? Json(*chosen) : Json(nullptr))); });
  };
  table["dialog.message"] = [&shell](const Json& json, Reply reply) {
    auto q = read_question("dialog.message", json, "OK", std::nullopt);
    if (!q) return reply(answer_error(q.error()));
    // The choice does not matter; the reply comes only once the dialog is closed.
    show_question(shell.main_window(), *q, [reply](bool) { reply(answer_ok()); });
  };
  table["dialog.open_folder"] = [&shell](const Json& json, Reply reply) {
    FacilityArgs args("dialog.open_folder", json);
    auto title = args.optional_string("title");
    auto start = args.optional_string("defaultPath");
    if (auto error = first_error(title, start)) return reply(answer_error(*error));
    // The chooser's only reference is dropped in its response handler, so it stays alive until the
    // user answers.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title->value_or("Select Folder").c_str(), shell.main_window(),
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // A given defaultPath becomes the starting folder.
    if (*start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), (*start)->c_str());
    auto* pending = new Reply(std::move(reply));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                       std::unique_ptr<Reply> done(static_cast<Reply*>(data));
                       // Only an accepted choice yields a folder name, freed when the handler
                       // returns; anything else answers null.
                       g_autofree char* folder = response == GTK_RESPONSE_ACCEPT
                                                     ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self))
                                                     : nullptr;
                       (*done)(answer_ok(folder ? Json(folder) : Json(nullptr)));
                       g_object_unref(self);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  };
}

}  // namespace kestrum
