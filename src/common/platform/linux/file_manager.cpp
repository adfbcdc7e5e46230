#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include <spdlog/spdlog.h>

#include "common/base/syserror.h"
#include "common/platform/platform.h"

namespace platform {

namespace {

// How long the file manager may take to answer the D-Bus call (it may have to
// be started first).
constexpr int kFileManagerTimeoutMs = 5000;

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

// Takes the message out of a GError and frees it.
std::string TakeMessage(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

base::Result<std::string> AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return base::Fail(base::PathError("abs", path, error.value()));
  return absolute.lexically_normal().string();
}

// Asks the desktop's file manager to show the item; false when none answers.
bool AskFileManagerToShow(const std::string& absolutePath) {
  GError* error = nullptr;
  std::unique_ptr<gchar, GFreeDeleter> uri(g_filename_to_uri(absolutePath.c_str(), nullptr, &error));
  if (!uri) {
    spdlog::warn("FileManager1.ShowItems: {}", TakeMessage(error));
    return false;
  }
  std::unique_ptr<GDBusConnection, GObjectDeleter> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    spdlog::warn("FileManager1.ShowItems: {}", TakeMessage(error));
    return false;
  }
  const gchar* uris[] = {uri.get(), nullptr};
  std::unique_ptr<GVariant, GVariantDeleter> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
      nullptr, &error));
  if (!reply) {
    spdlog::warn("FileManager1.ShowItems: {}", TakeMessage(error));
    return false;
  }
  return true;
}

}  // namespace

base::Status RevealInFileManager(const std::string& path) {
  auto absolute = AbsolutePath(path);
  if (!absolute) return base::Fail(absolute.error());
  if (AskFileManagerToShow(*absolute)) return {};

  std::filesystem::path folder = std::filesystem::path(*absolute).parent_path();
  if (folder.empty()) folder = *absolute;
  return SpawnDetached({"xdg-open", folder.string()});
}

base::Status OpenWithDefaultProgram(const std::string& path) {
  // An absolute path starts with '/', so xdg-open never reads it as an option.
  auto absolute = AbsolutePath(path);
  if (!absolute) return base::Fail(absolute.error());
  return SpawnDetached({"xdg-open", *absolute});
}

base::Status OpenWebAddress(const std::string& url) {
  // Starting with "http", the address can never read as an option.
  if (!url.starts_with("http://") && !url.starts_with("https://")) return base::Fail("not a web address: {}", url);
  return SpawnDetached({"xdg-open", url});
}

}  // namespace platform
