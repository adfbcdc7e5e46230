#pragma once
// Bridge methods the shell itself offers the page, beside the bound objects:
//   runtime.Environment()            -> {"shell": "gtk" | "browser"}
//   runtime.Window.SetSize(w, h), Minimise(), Maximise(), Restore(),
//   runtime.Window.IsMaximised() -> bool, Quit(), Reload(), StartDrag()
//   runtime.Browser.OpenURL(url)     http, https and mailto addresses only
//   runtime.Files.List(dir)          browser mode only: the in-page file chooser

#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace shell {

class Bridge;
class Shell;

void RegisterWindowOperations(Bridge& bridge, Shell& shell);

// Registers runtime.Files.List: the folders and files of a folder ("" means
// the home folder), folders first, each sorted by name; hidden entries left out.
void RegisterFileListing(Bridge& bridge);

base::Result<nlohmann::json> ListDirectory(const std::string& folder);

}  // namespace shell
