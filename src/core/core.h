#pragma once
// The main bound object: what the page asks of the backend beyond settings
// and service calls. It keeps the window context, set at start-up.

#include <atomic>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "util/result.h"

namespace shell {
class Context;
}

namespace core {

class Core {
 public:
  void Start(shell::Context* context) { context_.store(context); }

  // Files and the desktop.
  util::Status OpenFilePath(const std::string& path);
  util::Status OpenFile(const std::string& path);
  util::Status CopyFileToDesktop(const std::string& path);
  void DeleteFile(const std::string& path);
  util::Result<std::string> OpenFileDialog(const shell::DialogOptions& options);
  util::Result<std::vector<std::string>> OpenMultipleFilesDialog(const shell::DialogOptions& options);
  util::Status ShowMessage(const std::string& title, const std::string& message);
  util::Result<std::vector<unsigned char>> ReadFile(const std::string& path);

 private:
  std::atomic<shell::Context*> context_{nullptr};
};

}  // namespace core
