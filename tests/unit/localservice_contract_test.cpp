// The local service's routes table holds every service path that the
// application's backend and its page send.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "service/routes/routes.h"

namespace {

namespace fs = std::filesystem;

// Collects the quoted service paths in the source text below the given roots. A path counts only
// when the whole literal, quote to quote, is one of the four prefixes followed by lowercase
// letters and slashes; group 1 of the match leaves the quotes out, and the set folds repeated uses
// into one.
std::set<std::string> PathsSentFrom(const std::vector<fs::path>& roots) {
  std::regex quoted(R"(['"`](/(aigc|user|news|protocol)/[a-z/]+)['"`])");
  std::set<std::string> paths;
  for (const auto& root : roots) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      auto ext = entry.path().extension();
      if (!entry.is_regular_file() || entry.path().string().find("node_modules") != std::string::npos) continue;
      if (ext != ".cpp" && ext != ".h" && ext != ".ts" && ext != ".vue") continue;
      // Frontend test files may quote paths that the application itself never sends.
      if (entry.path().string().find(".test.") != std::string::npos) continue;
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), {});
      for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) paths.insert((*it)[1]);
    }
  }
  return paths;
}

TEST(LocalServiceContract, EveryPathTheApplicationSendsHasARoute) {
  fs::path source = ZENTACUT_SOURCE_DIR;
  auto sent = PathsSentFrom({source / "src" / "app" / "api", source / "src" / "app" / "core", source / "frontend" / "src"});
  // Without this floor, a pattern that stopped matching would leave the set empty and the loop
  // below would pass without checking anything.
  ASSERT_GT(sent.size(), 10u);
  for (const auto& path : sent) EXPECT_NE(localservice::routes::Find(path), nullptr) << path << " has no route";
}

TEST(LocalServiceContract, EveryRouteIsListedOnceWithItsRecord) {
  std::set<std::string_view> seen;
  for (const auto& route : localservice::routes::Table()) {
    // insert gives false in second when the path is already in the set, which is how a duplicate
    // route shows.
    EXPECT_TRUE(seen.insert(route.path).second) << route.path;
    EXPECT_FALSE(route.record.empty()) << route.path;
    EXPECT_NE(route.handler, nullptr) << route.path;
  }
  // Adding or removing a route means changing this number too.
  EXPECT_EQ(seen.size(), 52u);  // every service path of the contract
}

}  // namespace
