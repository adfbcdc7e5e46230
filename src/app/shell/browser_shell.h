#pragma once
// Browser mode: the page, the bridge and the events on a loopback port, for
// machines without a display and for tools and tests that drive the
// application. Every bridge request must carry this run's random token, and a
// request from a page of another origin is refused, so no other web page or
// local user without the token can call the backend. Workers, call bodies
// (8 MiB) and open event streams (4) are bounded.
//
//   GET  /                       the page (token in the query: /?token=TOKEN)
//   POST /bridge/call            X-Zentacut-Token: TOKEN, {"name": ..., "args": [...]}
//                                -> 200 {"result": v} | {"error": "text"}
//   GET  /bridge/events?token=T  server-sent events, data: {"name": ..., "data": ...}

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "app/shell/shell.h"

namespace httplib {
class Server;
class Request;
class Response;
class ContentReader;
}  // namespace httplib

namespace shell {

class BrowserShell : public Shell {
 public:
  // Given the page's address (with the token) once the server listens.
  using PageOpener = std::function<void(const std::string& url)>;

  // port 0 picks a free port. The page line is written to `out` once listening.
  BrowserShell(int port, std::ostream& out);
  // Hands the page's address to `opener` too once listening; set before Run.
  void OpenPageWith(PageOpener opener) { opener_ = std::move(opener); }
  ~BrowserShell() override;

  base::Status Run(const WindowSettings& settings, Bridge& bridge) override;
  void EmitToPage(const std::string& name, const nlohmann::json& data) override;
  base::Result<std::string> OpenFileDialog(const DialogOptions& options) override;
  base::Result<std::vector<std::string>> OpenMultipleFilesDialog(const DialogOptions& options) override;
  std::string Kind() const override { return "browser"; }
  void SetSize(int, int) override {}
  void Minimise() override {}
  // A browser tab has no window to maximise; the state is only remembered, so
  // that the page's maximise button behaves as it does in the desktop window.
  void Maximise() override { maximised_ = true; }
  void Restore() override { maximised_ = false; }
  bool IsMaximised() override { return maximised_; }
  void StartDrag() override {}
  void Quit() override;
  void Reload() override;
  void OpenURL(const std::string& url) override;

  const std::string& Token() const { return token_; }
  // The port being served; known once the start-up hook runs.
  int Port() const { return port_; }

 private:
  struct Subscriber;

  bool Allowed(const httplib::Request& request, const std::string& token) const;
  void ServeAsset(const httplib::Request& request, httplib::Response& response) const;
  void ServeCall(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader,
                 Bridge& bridge) const;
  void ServeEvents(const httplib::Request& request, httplib::Response& response, const WindowSettings& settings);

  std::atomic<int> port_;
  std::atomic<bool> maximised_ = false;
  std::ostream& out_;
  PageOpener opener_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;

  std::mutex mutex_;  // guards subscribers_ and every subscriber's queue
  std::list<std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace shell
