#pragma once
// The pieces of the desktop window, shared by the GTK shell's sources.
// Everything here runs on the GTK main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/window/gtk_shell.h"

namespace window {

// The mouse button held down on the page, as its last press reported it.
struct Press {
  bool held = false;
  guint button = 0;
  gint rootX = 0;
  gint rootY = 0;
  guint32 time = 0;
};

// One run of the window.
struct Session {
  const shell::WindowSettings* settings = nullptr;
  shell::Bridge* bridge = nullptr;
  MainThread* main = nullptr;
  WebKitWebContext* context = nullptr;  // owned; outlives the web view
  GtkWindow* window = nullptr;          // null once the window is destroyed
  WebKitWebView* view = nullptr;        // null with the window
  Press press;
  guint pendingRedraw = 0;              // the debounced redraw's timeout, 0 when none
  std::optional<GdkWindowEdge> cursorEdge;  // the edge whose resize cursor shows
  GdkCursor* pageCursor = nullptr;      // the page's cursor, put back when leaving the edge
  bool pageShown = false;               // the page has finished loading once
  std::string failure;                  // why the window closed by itself, if it did
};

// gtk_window.cpp: the frameless, transparent top-level window.
GtkWindow* CreateWindow(const shell::WindowSettings& settings, const GtkShell::PageSource& page);
// Resizing from the edges, the press that StartDrag uses and the debounced redraw.
void AttachPointerHandling(Session& session);
void DetachPointerHandling(Session& session);
// The window edge under a point of a width × height view, if any.
std::optional<GdkWindowEdge> EdgeAt(double x, double y, int width, int height);

// gtk_page.cpp: the web view, its page, the bridge and the page-ready hook.
inline constexpr char kPageAddress[] = "zentacut://app/index.html";
WebKitWebContext* CreatePageContext(const GtkShell::PageSource& page);
WebKitWebView* CreateWebView(Session& session);
void OpenInBrowser(GtkWindow* parent, const std::string& url);

// gtk_dialogs.cpp: the open-file dialog; `done` gets the chosen paths, empty when cancelled.
using FilesChosen = std::function<void(std::vector<std::string> paths)>;
void ShowOpenDialog(GtkWindow* parent, const shell::DialogOptions& options, bool multiple, FilesChosen done);
// "*.mp4" -> "*.[mM][pP]4": dialogs match names whatever their case.
std::string CaseInsensitivePattern(std::string_view pattern);

}  // namespace window
