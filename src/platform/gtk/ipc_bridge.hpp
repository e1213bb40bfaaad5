#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace kestrum {

class Shell;

// window.webkit.messageHandlers.ipc: the page posts {cmd, args} as JSON text
// and gets {ok: result} or {err: error} back, as JSON text or, for a text
// result, as an object holding the string. Only the main
// frame of the main window, while it shows the app's own origin, may call.
//
// Script message handlers are visible to every frame, so the host alone
// cannot tell who posted. A script injected into the top frame only, on the
// app's origin only, stamps every message with a secret made at start;
// messages without it come from somewhere else and are refused.
class IpcBridge {
 public:
  IpcBridge(Shell& shell, WebKitUserContentManager* content);
  ~IpcBridge();
  IpcBridge(const IpcBridge&) = delete;
  IpcBridge& operator=(const IpcBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);

  Shell& shell_;
  WebKitUserContentManager* content_;
  gulong handler_ = 0;
  std::string stamp_;
};

}  // namespace kestrum
