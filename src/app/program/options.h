#pragma once
// The command line: zentacut [--browser] [--port N] [--test-hooks]

#include <string>
#include <vector>

#include "app/program/settings.h"
#include "common/base/result.h"

namespace app {

struct Options {
  bool browser = false;   // serve the page on a loopback port instead of a window
  int port = 0;           // browser mode's port; 0 picks a free one
  bool testHooks = false; // extra bridge methods that let tests make the backend emit events
  SettingFlags settings;  // --service-url URL, --ws-url URL, --local-port N
};

base::Result<Options> ParseOptions(const std::vector<std::string>& args);

// True when there is no display to open a window on.
bool NoDisplay();

}  // namespace app
