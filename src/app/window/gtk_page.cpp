// The web view: the page served from zentacut://app/, the bridge between the
// page and the backend, and the page-ready hook.

#include <cstdlib>
#include <string_view>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/page/assets.h"
#include "app/window/gtk_bytes.h"
#include "app/shell/bridge.h"
#include "app/window/gtk_parts.h"

namespace window {

namespace {

constexpr char kScheme[] = "zentacut";
constexpr std::string_view kPageOrigin = "zentacut://app/";
constexpr char kBridgeChannel[] = "bridge";

bool DevToolsWanted() {
  const char* wanted = std::getenv("ZENTACUT_DEVTOOLS");
  return wanted && std::string_view(wanted) == "1";
}

// --- The page, served from the page source -------------------------------

void FinishNotFound(WebKitURISchemeRequest* request, const char* uri) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void ServePageFile(WebKitURISchemeRequest* request, gpointer data) {
  const auto& page = *static_cast<const GtkShell::PageSource*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  if (!std::string_view(uri).starts_with(kPageOrigin) || !rawPath) return FinishNotFound(request, uri);
  char* path = g_uri_unescape_string(rawPath, nullptr);
  auto asset = path ? page(path) : std::nullopt;
  g_free(path);
  if (!asset) return FinishNotFound(request, uri);

  GBytes* bytes = AssetBytes(*asset);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->ContentType().c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page::kPagePolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- Bridge calls -----------------------------------------------------------

// A call waiting for its answer. Its references are given back on the main
// thread, when the answer is sent.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Runs one call as the page sent it and words the answer as the page reads it.
std::string AnswerCall(const shell::Bridge& bridge, const std::string& text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  auto result = message.is_discarded() ? base::Result<nlohmann::json>(base::Fail("a call must be a JSON object"))
                                       : bridge.CallMessage(message);
  nlohmann::json answer;
  if (result) {
    answer["result"] = std::move(*result);
  } else {
    answer["error"] = result.error().message;
  }
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SendReply(PendingReply pending, const std::string& answer) {
  JSCValue* value = jsc_value_new_string(pending.context, answer.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  g_object_unref(pending.context);
  webkit_script_message_reply_unref(pending.reply);
}

// Every call runs on a task of its own, so a slow call holds back neither
// the window nor other calls; the answer goes back on the main thread.
bool IsPageAddress(std::string_view uri) { return uri.starts_with(kPageOrigin); }

gboolean OnBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  // Only the application's own page may call the backend; a foreign
  // document that somehow got into the view is answered with a refusal.
  const char* shown = session.view ? webkit_web_view_get_uri(session.view) : nullptr;
  if (!shown || !IsPageAddress(shown)) {
    spdlog::warn("bridge call from a foreign document refused: {}", shown ? shown : "none");
    JSCValue* refusal = jsc_value_new_string(jsc_value_get_context(value), R"({"error":"forbidden"})");
    webkit_script_message_reply_return_value(reply, refusal);
    g_object_unref(refusal);
    return TRUE;
  }
  std::string text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  const shell::Bridge* bridge = session.bridge;
  MainThread* main = session.main;
  std::thread([bridge, main, text = std::move(text), pending] {
    std::string answer = AnswerCall(*bridge, text);
    // When the window is already gone the references are left to the ending process.
    main->Post([pending, answer = std::move(answer)] { SendReply(pending, answer); });
  }).detach();
  return TRUE;
}

// --- Loading ------------------------------------------------------------------

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto& session = *static_cast<Session*>(data);
  session.pageShown = true;
  spdlog::info("page ready");
  if (session.settings->onPageReady) std::thread(session.settings->onPageReady).detach();
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  spdlog::error("the page cannot load {}: {}", uri, error->message);
  return FALSE;
}

const char* TerminationText(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was stopped";
  }
  return "unknown reason";
}

// A page that never showed would leave an invisible (transparent) window, so
// the window closes and the run fails; later, the page is loaded again.
void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  spdlog::error("the page's web process ended: {}", TerminationText(reason));
  if (session.pageShown) {
    webkit_web_view_reload(view);
    return;
  }
  session.failure = fmt::format("the web view cannot show the page: {}", TerminationText(reason));
  gtk_widget_destroy(GTK_WIDGET(session.window));
}

bool IsWebAddress(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

// The window only ever shows the application's page: every other navigation
// (a link, a redirect, a script or a form, in the page or a frame) is
// refused, and links to web sites open in the user's browser instead.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!newWindow && IsPageAddress(uri)) return FALSE;
  bool linkClicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (IsWebAddress(uri) && (linkClicked || newWindow)) {
    OpenInBrowser(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), std::string(uri));
  } else {
    spdlog::warn("navigation refused: {}", uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page brings its own menus; the web view's menu is for developers only.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return DevToolsWanted() ? FALSE : TRUE;
}

}  // namespace

WebKitWebContext* CreatePageContext(const GtkShell::PageSource& page) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, ServePageFile, const_cast<GtkShell::PageSource*>(&page),
                                         nullptr);
  // A secure, CORS-enabled origin: module scripts, storage and fetch work as on https.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return context;
}

WebKitWebView* CreateWebView(Session& session) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bridge", G_CALLBACK(OnBridgeMessage), &session);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", session.context, "user-content-manager", content, nullptr));
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
  webkit_settings_set_enable_developer_extras(settings, DevToolsWanted());
  GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &transparent);

  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &session);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), &session);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  return view;
}

void OpenInBrowser(GtkWindow* parent, const std::string& url) {
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
    spdlog::error("cannot open {} in the browser: {}", url, error->message);
    g_error_free(error);
  }
}

}  // namespace window
