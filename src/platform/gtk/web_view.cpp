/*
 * Builds the app's web view: a WebKit context with its own data and cache folders and the asset
 * scheme, a navigation policy that keeps the view on the app, and a handler that denies every
 * permission request. Navigations to app URIs are allowed; all others are ignored, and those the
 * user followed are handed to the desktop when the opener allows the URL. With KESTRUM_AUTOMATION
 * the context accepts WebDriver sessions, and each one gets the main view.
 */
#include "platform/gtk/web_view.hpp"

#include <string>

#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/opener.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/origin.hpp"

namespace kestrum {

namespace {

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  // Response decisions return FALSE, leaving them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto& shell = *static_cast<Shell*>(data);
  // The remaining types, navigation and new window, are both navigation policy decisions, so the
  // cast fits each.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only a navigation in this view may stay on the app; a new-window request, even for an app URI,
  // falls through and is ignored, since the app has one view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(shell.context().config, uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link click or a user gesture counts as followed; any other navigation away is only dropped.
  bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                  webkit_navigation_action_is_user_gesture(action);
  if (followed && uri && shell.context().permissions.opener_allows_url(uri))
    (void)open_with_desktop(shell.main_window(), uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Camera, microphone, location, notifications, the web clipboard API: the
// interface uses none of them, and the clipboard goes through its own commands.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

#ifdef KESTRUM_AUTOMATION
// WebDriver asks for a browsing context; the app has exactly one, the main view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // The session reports the package name as its application name; the info is unreferenced once it
  // is set on the session.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.context().config.package_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                     // Every request returns the same view; none is created.
                     return static_cast<Shell*>(shell)->web_view();
                   }),
                   &shell);
}
#endif

}  // namespace

WebKitWebView* create_web_view(Shell& shell, WebKitUserContentManager* content) {
  const AppConfig& config = shell.context().config;
  // Data and cache live in folders named by the identifier under the user's data and cache
  // directories.
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr);
  g_autoptr(WebKitWebsiteDataManager) storage =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_autoptr(WebKitWebContext) web_context = webkit_web_context_new_with_website_data_manager(storage);
  register_asset_scheme(web_context, shell.context());

  bool automated = false;
#ifdef KESTRUM_AUTOMATION
  automated = true;
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
#endif

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "is-controlled-by-automation", automated, nullptr));
#ifdef KESTRUM_AUTOMATION
  // The page's console goes to the app's output, where the tests read what
  // the content security policy refused.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
#endif
  // The shell is passed by address to the handler, so it must outlive the view.
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission), nullptr);
  return view;
}

}  // namespace kestrum
