#include <libnotify/notify.h>

#include <memory>
#include <mutex>

#include "common/platform/platform.h"

namespace platform {

namespace {

// libnotify keeps process-wide state (its application name and its server
// connection) that is not safe to use from two threads at once.
std::mutex notifyMutex;

bool ServerShowsMarkup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* item = caps; item != nullptr; item = item->next) {
    if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

// A server that reads the body as markup must get '<' and '&' escaped, or a
// message holding them would be cut or refused.
std::string BodyText(const std::string& message) {
  if (!ServerShowsMarkup()) return message;
  std::unique_ptr<gchar, decltype(&g_free)> escaped(g_markup_escape_text(message.c_str(), -1), &g_free);
  return escaped.get();
}

}  // namespace

base::Status ShowNotification(const std::string& appId, const std::string& title, const std::string& message) {
  std::lock_guard lock(notifyMutex);
  if (!notify_is_initted()) {
    if (!notify_init(appId.c_str())) return base::Fail("notification: libnotify could not be initialised");
  } else {
    notify_set_app_name(appId.c_str());
  }

  std::string body = BodyText(message);
  std::unique_ptr<NotifyNotification, decltype(&g_object_unref)> notification(
      notify_notification_new(title.c_str(), body.c_str(), nullptr), &g_object_unref);
  GError* error = nullptr;
  if (!notify_notification_show(notification.get(), &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return base::Fail("notification: {}", text);
  }
  return {};
}

}  // namespace platform
