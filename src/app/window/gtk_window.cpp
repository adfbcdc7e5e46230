// The frameless top-level window and the pointer handling a frameless window
// needs: resizing from its edges, remembering the press that may start a
// move, and redrawing at most once per 2 ms while it is being resized.

#include <spdlog/spdlog.h>

#include "app/window/gtk_bytes.h"
#include "app/window/gtk_parts.h"

namespace window {

namespace {

// How close to an edge a press resizes instead of reaching the page, and how
// far along the edge a corner reaches (a 6 px square is hard to hit).
constexpr double kBorder = 6;
constexpr double kCorner = 16;

// At most one redraw per this many milliseconds while the size changes.
constexpr guint kRedrawDebounceMs = 2;

// The page's own icon; any image format GdkPixbuf reads.
constexpr char kIconPath[] = "/favicon.svg";
constexpr int kIconSize = 256;

void MakeTransparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(window, visual);
  } else {
    spdlog::warn("the screen has no transparent visual; the window background stays opaque");
  }
  gtk_widget_set_app_paintable(window, TRUE);
}

void SetIcon(GtkWindow* window, const GtkShell::PageSource& page) {
  auto icon = page(kIconPath);
  if (!icon) return;
  GBytes* bytes = AssetBytes(*icon);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  GError* error = nullptr;
  if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream_at_scale(stream, kIconSize, kIconSize, TRUE, nullptr, &error)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  } else {
    spdlog::warn("the window icon cannot be read: {}", error->message);
    g_error_free(error);
  }
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

const char* CursorName(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

// The edge under the pointer, when the window can be resized from there.
std::optional<GdkWindowEdge> EdgeUnder(Session& session, double x, double y) {
  if (gtk_window_is_maximized(session.window)) return std::nullopt;
  GtkWidget* view = GTK_WIDGET(session.view);
  return EdgeAt(x, y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
}

// Shows the resize cursor of `edge`, or gives the page its own cursor back.
// The page's cursor is kept aside while a resize cursor shows, because the
// web view sets its cursor only when the page's cursor changes.
void ShowEdgeCursor(Session& session, std::optional<GdkWindowEdge> edge) {
  if (edge == session.cursorEdge) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(session.view));
  if (!surface) return;
  if (!session.cursorEdge) {
    session.pageCursor = gdk_window_get_cursor(surface);
    if (session.pageCursor) g_object_ref(session.pageCursor);
  }
  if (edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(surface), CursorName(*edge));
    gdk_window_set_cursor(surface, cursor);
    if (cursor) g_object_unref(cursor);
  } else {
    gdk_window_set_cursor(surface, session.pageCursor);
    g_clear_object(&session.pageCursor);
  }
  session.cursorEdge = edge;
}

constexpr guint kAnyButton = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  // A drag that started on the page stays the page's, even across the edge band.
  if (event->state & kAnyButton) return FALSE;
  auto edge = EdgeUnder(session, event->x, event->y);
  ShowEdgeCursor(session, edge);
  // Motions over the edge band belong to the resize cursor, not the page.
  return edge ? TRUE : FALSE;
}

gboolean OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    if (auto edge = EdgeUnder(session, event->x, event->y)) {
      gtk_window_begin_resize_drag(session.window, *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  // The page decides whether this press starts a move; its StartDrag call
  // arrives later, through the bridge, and uses this press.
  session.press = Press{true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                        event->time};
  return FALSE;
}

gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  if (event->button == session.press.button) session.press.held = false;
  return FALSE;
}

gboolean RedrawNow(gpointer data) {
  auto& session = *static_cast<Session*>(data);
  session.pendingRedraw = 0;
  gtk_widget_queue_draw(GTK_WIDGET(session.view));
  return G_SOURCE_REMOVE;
}

// Redraw debounce: the web view is told not to redraw on every new size
// (redraw-on-allocate is off); instead each change of size starts a 2 ms
// timer unless one is already waiting, and the timer redraws once. A resize
// that sends many sizes in a burst is therefore redrawn at most every 2 ms.
void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  if (session.pendingRedraw == 0) session.pendingRedraw = g_timeout_add(kRedrawDebounceMs, RedrawNow, &session);
}

}  // namespace

std::optional<GdkWindowEdge> EdgeAt(double x, double y, int width, int height) {
  bool west = x < kBorder;
  bool east = x >= width - kBorder;
  bool north = y < kBorder;
  bool south = y >= height - kBorder;
  // Near a corner, the corner wins even a little way along either edge.
  bool nearWest = x < kCorner;
  bool nearEast = x >= width - kCorner;
  bool nearNorth = y < kCorner;
  bool nearSouth = y >= height - kCorner;
  if ((north && nearWest) || (west && nearNorth)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((north && nearEast) || (east && nearNorth)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((south && nearWest) || (west && nearSouth)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((south && nearEast) || (east && nearSouth)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (north) return GDK_WINDOW_EDGE_NORTH;
  if (south) return GDK_WINDOW_EDGE_SOUTH;
  if (west) return GDK_WINDOW_EDGE_WEST;
  if (east) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

GtkWindow* CreateWindow(const shell::WindowSettings& settings, const GtkShell::PageSource& page) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, shell::InitialExtent(settings.width, settings.minWidth),
                              shell::InitialExtent(settings.height, settings.minHeight));
  GdkGeometry limits{};
  limits.min_width = settings.minWidth;
  limits.min_height = settings.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  MakeTransparent(widget);
  SetIcon(window, page);
  return window;
}

void AttachPointerHandling(Session& session) {
  GtkWidget* view = GTK_WIDGET(session.view);
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  // Connected before the web view's own handlers run, so an edge press never reaches the page.
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(OnMotion), &session);
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnPress), &session);
  g_signal_connect(view, "button-release-event", G_CALLBACK(OnRelease), &session);
  gtk_widget_set_redraw_on_allocate(view, FALSE);
  g_signal_connect(view, "size-allocate", G_CALLBACK(OnSizeAllocate), &session);
}

void DetachPointerHandling(Session& session) {
  if (session.pendingRedraw != 0) g_source_remove(session.pendingRedraw);
  session.pendingRedraw = 0;
  g_clear_object(&session.pageCursor);
  session.cursorEdge.reset();
}

}  // namespace window
