// The bridge contract: every method the page calls on the four bound objects
// (its own list, frontend/src/bridge/objects.ts) is bound, and nothing else
// is, so that the page and the backend cannot drift apart unnoticed.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/program/state.h"
#include "app/shell/bridge.h"

namespace {

// The bridge names the page module calls, read from its source: each
// object's helper (config, system, api, core) applied to a method name, as
// in core('ParseVideo') -> "core.Core.ParseVideo", and full names handed to
// call itself, as in call<PageSettings>('app.Page.Settings').
std::set<std::string> PageMethods() {
  std::ifstream file(ZENTACUT_PAGE_OBJECTS);
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  const std::map<std::string, std::string> objects = {
      {"config", "config.AppConfig."}, {"system", "system.Update."}, {"api", "api.HttpApi."}, {"core", "core.Core."}};
  std::set<std::string> names;
  const std::regex use(R"(\b(config|system|api|core)\('(\w+)'\))");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), use); it != std::sregex_iterator(); ++it) {
    names.insert(objects.at((*it)[1]) + (*it)[2].str());
  }
  const std::regex direct(R"(\bcall(?:<[^>]*>)?\('(\w+\.\w+\.\w+)')");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), direct); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

TEST(BridgeContract, BindsExactlyWhatThePageCalls) {
  const std::set<std::string> page = PageMethods();
  // A page module the pattern no longer reads would make the check empty.
  ASSERT_GE(page.size(), 50u) << "cannot read the page's methods from " << ZENTACUT_PAGE_OBJECTS;

  app::State state;
  shell::Bridge bridge;
  app::BindAll(bridge, state);
  auto names = bridge.Names();
  const std::set<std::string> bound(names.begin(), names.end());

  for (const auto& name : page) EXPECT_TRUE(bound.contains(name)) << name << " is called by the page but not bound";
  for (const auto& name : bound) EXPECT_TRUE(page.contains(name)) << name << " is bound but the page never calls it";
}

}  // namespace
