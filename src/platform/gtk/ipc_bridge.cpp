/*
 * Connects the page's script message handler to the host's commands. A script injected at document
 * start prefixes every message with a random secret, and handle accepts only strings carrying it,
 * and only while the web view shows the app's origin. Accepted calls are parsed, tried as host
 * commands, then checked against the permission table and run from the facility table. Answers go
 * through a Reply from reply_to, which delivers on the main thread.
 */
#include "platform/gtk/ipc_bridge.hpp"

#include <sys/random.h>

#include <atomic>
#include <memory>

#include "base/json.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/origin.hpp"

namespace kestrum {

namespace {

constexpr const char* handler_name = "ipc";

// Sixteen bytes from getrandom, read until all are filled, become 32 hex digits followed by ':',
// the separator from the JSON after it.
std::string random_stamp() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string stamp;
  for (unsigned char b : bytes) {
    stamp.push_back(hex[b >> 4]);
    stamp.push_back(hex[b & 15]);
  }
  return stamp + ":";
}

std::string stamping_script(const AppConfig& config, const std::string& stamp) {
  // The origin and stamp are embedded as JSON string literals; on any other origin the script
  // returns before touching the handler.
  return "(() => {\n"
         "  if (location.origin !== " + Json(config.origin()).dump() + ") return;\n"
         "  const ipc = window.webkit.messageHandlers." + handler_name + ";\n"
         "  const post = ipc.postMessage.bind(ipc);\n"
         "  Object.defineProperty(ipc, 'postMessage', { value: (message) => post(" + Json(stamp).dump() +
         " + message) });\n"
         "  Object.freeze(ipc);\n"
         // The handler's wrapper object is made anew, unstamped, once nothing
         // references it; a reference from the window keeps this one.
         "  Object.defineProperty(window, Symbol(), { value: ipc });\n"
         "})();\n";
}

// An answer travels as JSON text that the page parses, except a text result:
// that goes as the string itself in an {ok} or {err} object, sparing large
// terminal output the escaping and the parse.
struct Delivery {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool ok;
  bool plain_text;
  std::string text;  // the JSON envelope, or the plain text
};

// Runs on the main thread and owns the Delivery; it drops the reply and context references taken
// in reply_to.
gboolean deliver(gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  g_autoptr(JSCValue) text = jsc_value_new_string(delivery->context, delivery->text.c_str());
  // A plain text result becomes a JS object holding the string under ok or err; otherwise the page
  // gets the JSON text to parse.
  if (delivery->plain_text) {
    g_autoptr(JSCValue) envelope = jsc_value_new_object(delivery->context, nullptr, nullptr);
    jsc_value_object_set_property(envelope, delivery->ok ? "ok" : "err", text);
    webkit_script_message_reply_return_value(delivery->reply, envelope);
  } else {
    webkit_script_message_reply_return_value(delivery->reply, text);
  }
  webkit_script_message_reply_unref(delivery->reply);
  g_object_unref(delivery->context);
  return G_SOURCE_REMOVE;
}

// Answers exactly once, from whichever thread the command finishes on; WebKit
// is only touched on the main thread.
Reply reply_to(WebKitScriptMessageReply* reply, JSCContext* context) {
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::atomic_flag answered;
  };
  // Pending holds its own references to the reply and context; the first answer hands them to the
  // Delivery, and later calls return at once.
  auto pending = std::make_shared<Pending>(webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)));
  return [pending](Answer answer) {
    if (pending->answered.test_and_set()) return;
    auto* delivery = new Delivery{pending->reply, pending->context, answer.ok, false, {}};
    // Text with a NUL or invalid UTF-8 would not survive as a C string; JSON escapes or replaces it.
    if (answer.value.is_string()) {
      auto& text = answer.value.get_ref<std::string&>();
      // For "hello" the page receives an object {ok: "hello"}; for 42, or a string holding a NUL,
      // it receives JSON text such as {"ok":42}.
      delivery->plain_text = text.find('\0') == std::string::npos && g_utf8_validate(text.data(), text.size(), nullptr);
      if (delivery->plain_text) delivery->text = std::move(text);
    }
    if (!delivery->plain_text) {
      Json envelope = Json::object();
      envelope[answer.ok ? "ok" : "err"] = std::move(answer.value);
      delivery->text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // On the main thread the answer goes at once; from elsewhere it is queued on the default main
    // loop.
    if (g_main_context_is_owner(g_main_context_default()))
      deliver(delivery);
    else
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, delivery, nullptr);
  };
}

void refuse(WebKitScriptMessageReply* reply, const char* why) {
  webkit_script_message_reply_return_error_message(reply, why);
}

}  // namespace

IpcBridge::IpcBridge(Shell& shell, WebKitUserContentManager* content)
    : shell_(shell), content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))), stamp_(random_stamp()) {
  std::string script = stamping_script(shell.context().config, stamp_);
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  handler_ = g_signal_connect(content_, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler_name, nullptr);
}

IpcBridge::~IpcBridge() {
  g_signal_handler_disconnect(content_, handler_);
  g_object_unref(content_);
}

gboolean IpcBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
  static_cast<IpcBridge*>(self)->handle(message, reply);
  // Returning TRUE tells WebKit this handler takes the reply, which handle answers or refuses.
  return TRUE;
}

void IpcBridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Refusals return an error message directly, before any Reply is made.
  if (!jsc_value_is_string(message)) return refuse(reply, "IPC call refused: not from the app");
  g_autofree char* text = jsc_value_to_string(message);
  std::string_view body(text);
  if (!body.starts_with(stamp_)) return refuse(reply, "IPC call refused: not from the app");
  // The view's current address is checked too, so a stamped message is refused once the view has
  // left the app's origin.
  if (!is_app_origin(shell_.context().config, webkit_web_view_get_uri(shell_.web_view())))
    return refuse(reply, "IPC call refused: the window is not showing the app");
  body.remove_prefix(stamp_.size());

  Reply answer = reply_to(reply, jsc_value_get_context(message));
  auto call = parse_json_strict(body);
  if (!call || !call->is_object() || !call->contains("cmd") || !(*call)["cmd"].is_string())
    return answer(answer_error("invalid IPC message: expected {\"cmd\": string, \"args\": object}"));
  std::string command = (*call)["cmd"].get<std::string>();
  // Missing args default to an empty object.
  Json args = call->value("args", Json::object());
  if (!args.is_object()) return answer(answer_error("invalid IPC message: `args` must be an object"));

  // Host commands are tried first; when the shell takes one, the permission check below is
  // skipped.
  if (shell_.dispatch_host_command(command, args, answer)) return;

  const std::string& window = shell_.context().config.main_window.label;
  // Permissions are looked up under the main window's label.
  switch (shell_.context().permissions.check(window, command)) {
    case Permission::denied:
      return answer(answer_error(command + " not allowed: the permission table does not grant it"));
    // A command the table does not know as a facility, or a granted one that is not registered,
    // ends as not found.
    case Permission::not_a_facility:
      break;
    case Permission::granted:
      if (auto it = shell_.facilities().find(command); it != shell_.facilities().end())
        return it->second(args, std::move(answer));
      break;
  }
  answer(answer_error("command " + command + " not found"));
}

}  // namespace kestrum
