#include "app/window/gtk_shell.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/window/gtk_parts.h"

namespace window {

namespace {

constexpr char kProgramName[] = "Zentacut";

void NameProgram() {
  static std::once_flag named;
  std::call_once(named, [] {
    g_set_prgname(kProgramName);
    g_set_application_name(kProgramName);
  });
}

// WebKit's DMA-BUF renderer needs a GPU render node; without one (virtual
// displays, remote desktops, machines without a GPU driver) the window stays
// black. There its shared-memory renderer draws the page. A choice the user
// made in the environment is kept.
void ChooseRenderer() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return;
  }
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

void OnWindowDestroyed(GtkWidget*, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  DetachPointerHandling(session);
  session.window = nullptr;
  session.view = nullptr;
  gtk_main_quit();
}

// The page's dispatch function, called with both values as JSON so nothing
// in a name or in the data can end the call early.
std::string DispatchScript(const std::string& name, const nlohmann::json& data) {
  auto asJson = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  return "window.__zentacut && window.__zentacut.dispatch(" + asJson(name) + ", " + asJson(data) + ");";
}

}  // namespace

GtkShell::GtkShell() : GtkShell(page::FindAsset) {}

// The renderer is chosen when the window is made, which the program does
// before it starts any thread: setting the environment beside threads that
// read it is not safe.
GtkShell::GtkShell(PageSource page) : page_(std::move(page)) { ChooseRenderer(); }

GtkShell::~GtkShell() = default;

base::Status GtkShell::Run(const shell::WindowSettings& settings, shell::Bridge& bridge) {
  NameProgram();
  if (!gtk_init_check(nullptr, nullptr)) return base::Fail("cannot open the window: no display is available");

  auto session = std::make_unique<Session>();
  session->settings = &settings;
  session->bridge = &bridge;
  session->main = &main_;
  session->context = CreatePageContext(page_);
  session->window = CreateWindow(settings, page_);
  session->view = CreateWebView(*session);
  gtk_container_add(GTK_CONTAINER(session->window), GTK_WIDGET(session->view));
  AttachPointerHandling(*session);
  g_signal_connect(session->window, "destroy", G_CALLBACK(OnWindowDestroyed), session.get());
  session_ = std::move(session);

  main_.Open();
  gtk_widget_show_all(GTK_WIDGET(session_->window));
  if (settings.onStartup) settings.onStartup();
  webkit_web_view_load_uri(session_->view, kPageAddress);
  gtk_main();
  main_.Close();

  std::string failure = std::move(session_->failure);
  g_object_unref(session_->context);
  session_.reset();
  if (!failure.empty()) return base::Fail("{}", failure);
  return {};
}

void GtkShell::OnWindow(std::function<void(Session&)> task) {
  main_.Post([this, task = std::move(task)] {
    if (session_ && session_->window) task(*session_);
  });
}

void GtkShell::EmitToPage(const std::string& name, const nlohmann::json& data) {
  OnWindow([script = DispatchScript(name, data)](Session& session) {
    webkit_web_view_evaluate_javascript(session.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

base::Result<std::vector<std::string>> GtkShell::AskForFiles(const shell::DialogOptions& options, bool multiple) {
  // The answer comes through the main loop, so its own thread cannot wait for it.
  if (main_.IsCurrent()) return base::Fail("a file dialog cannot be opened from the window's own thread");
  auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
  auto chosen = answer->get_future();
  bool posted = main_.Post([this, options, multiple, answer] {
    if (!session_ || !session_->window) return answer->set_value({});
    ShowOpenDialog(session_->window, options, multiple,
                        [answer](std::vector<std::string> paths) { answer->set_value(std::move(paths)); });
  });
  if (!posted) return base::Fail("cannot open a file dialog: the window is closed");
  return chosen.get();
}

base::Result<std::string> GtkShell::OpenFileDialog(const shell::DialogOptions& options) {
  auto paths = AskForFiles(options, false);
  if (!paths) return std::unexpected(paths.error());
  return paths->empty() ? std::string() : paths->front();
}

base::Result<std::vector<std::string>> GtkShell::OpenMultipleFilesDialog(const shell::DialogOptions& options) {
  return AskForFiles(options, true);
}

void GtkShell::SetSize(int width, int height) {
  OnWindow([width, height](Session& session) {
    gtk_window_resize(session.window, std::max(width, session.settings->minWidth),
                      std::max(height, session.settings->minHeight));
  });
}

void GtkShell::Minimise() {
  OnWindow([](Session& session) { gtk_window_iconify(session.window); });
}

void GtkShell::Maximise() {
  OnWindow([](Session& session) { gtk_window_maximize(session.window); });
}

void GtkShell::Restore() {
  OnWindow([](Session& session) { gtk_window_unmaximize(session.window); });
}

bool GtkShell::IsMaximised() {
  return main_.Ask<bool>(
      [this] { return session_ && session_->window && gtk_window_is_maximized(session_->window); }, false);
}

void GtkShell::StartDrag() {
  OnWindow([](Session& session) {
    const Press& press = session.press;
    if (!press.held) return;  // released before the page's call arrived: nothing to move
    gtk_window_begin_move_drag(session.window, static_cast<gint>(press.button), press.rootX, press.rootY, press.time);
  });
}

void GtkShell::Quit() {
  OnWindow([](Session& session) { gtk_widget_destroy(GTK_WIDGET(session.window)); });
}

void GtkShell::Reload() {
  OnWindow([](Session& session) { webkit_web_view_reload(session.view); });
}

void GtkShell::OpenURL(const std::string& url) {
  OnWindow([url](Session& session) { OpenInBrowser(session.window, url); });
}

}  // namespace window
