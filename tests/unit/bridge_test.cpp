/*
 * Tests how the bridge turns a named call with JSON arguments into a C++ call and its result or
 * failure back into JSON or text, and how a context delivers emitted events. The bridge tests
 * share a fixture that binds one small function per kind of argument or result. The context tests
 * use real background tasks, so they order and await them with latches, a promise and a reference
 * count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/shell/bridge.h"
#include "app/shell/browser_shell.h"
#include "app/shell/context.h"
#include "support/recording_shell.h"

namespace {

using nlohmann::json;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parameter types of the bound function decide how many arguments a call must have and
    // which JSON types they may be.
    bridge.Bind("core.Core.Join", [](std::string text, int times) {
      std::string out;
      for (int i = 0; i < times; ++i) out += text;
      return out;
    });
    bridge.Bind("core.Core.Fails", []() -> base::Status { return base::Fail("文件路径不存在: {}", "/x"); });
    bridge.Bind("core.Core.Succeeds", []() -> base::Status { return {}; });
    bridge.Bind("core.Core.Nothing", [] {});
    bridge.Bind("core.Core.Throws", []() -> int { throw std::runtime_error("boom"); });
    bridge.Bind("core.Core.Bytes", []() -> base::Result<shell::Bytes> { return shell::Bytes{'h', 'i'}; });
    bridge.Bind("core.Core.Half", [](double value) { return value / 2; });
    bridge.Bind("core.Core.Flag", [](bool value) { return !value; });
  }

  shell::Bridge bridge;
};

TEST_F(BridgeTest, AnswersWithTheResultAsJson) {
  EXPECT_EQ(bridge.Call("core.Core.Join", json::array({"ab", 3})), json("ababab"));
  // A whole number is accepted where a double is expected, while the refusals below show that 1.5
  // is not accepted for an int.
  EXPECT_EQ(bridge.Call("core.Core.Half", json::array({3})), json(1.5));
  EXPECT_EQ(bridge.Call("core.Core.Flag", json::array({false})), json(true));
  // A successful Status and a function returning nothing both answer null.
  EXPECT_EQ(bridge.Call("core.Core.Succeeds", json::array()), json(nullptr));
  EXPECT_EQ(bridge.Call("core.Core.Nothing", json::array()), json(nullptr));
  // Bytes travel as base64 text: 'h' and 'i' become "aGk=".
  EXPECT_EQ(bridge.Call("core.Core.Bytes", json::array()), json("aGk="));
}

// An error that the function returns reaches the caller without the method's name in front, unlike
// a thrown exception, which arrives as "core.Core.Throws: boom".
TEST_F(BridgeTest, AnErrorResultCarriesItsTextUnchanged) {
  auto result = bridge.Call("core.Core.Fails", json::array());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "文件路径不存在: /x");
}

TEST_F(BridgeTest, WrongCallsAreRefusedWithAReadableText) {
  struct Case {
    const char* name;
    json args;
    const char* error;
  };
  // Positions in the texts count from 1, and the type is JSON's own name, so 1 and 1.5 are both
  // "number". Call takes an empty object as having no arguments; the check for a list belongs to
  // CallMessage, tested below.
  const Case cases[] = {
      {"core.Core.Join", json::array({"ab"}), "core.Core.Join: expects 2 argument(s), got 1"},
      {"core.Core.Join", json::array({"ab", 1, 2}), "core.Core.Join: expects 2 argument(s), got 3"},
      {"core.Core.Join", json::array({"ab", "3"}), "core.Core.Join: argument 2 must be an integer, got string"},
      {"core.Core.Join", json::array({1, 3}), "core.Core.Join: argument 1 must be a text, got number"},
      {"core.Core.Join", json::array({"ab", 1.5}), "core.Core.Join: argument 2 must be an integer, got number"},
      {"core.Core.Flag", json::array({1}), "core.Core.Flag: argument 1 must be a boolean, got number"},
      {"core.Core.Half", json::array({nullptr}), "core.Core.Half: argument 1 must be a number, got null"},
      {"core.Core.Join", json::object(), "core.Core.Join: expects 2 argument(s), got 0"},
      {"core.Core.Missing", json::array(), "unknown method: core.Core.Missing"},
      {"core.Core.Throws", json::array(), "core.Core.Throws: boom"},
  };
  for (const auto& c : cases) {
    auto result = bridge.Call(c.name, c.args);
    ASSERT_FALSE(result) << c.name << " " << c.args;
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST_F(BridgeTest, MessagesNeedANameAndAListOfArguments) {
  // A message without "args" counts as a call with no arguments.
  EXPECT_EQ(bridge.CallMessage(json{{"name", "core.Core.Nothing"}}), json(nullptr));
  // The inner braces build the list [4], so this is one argument, not a bare number.
  EXPECT_EQ(bridge.CallMessage(json{{"name", "core.Core.Half"}, {"args", {4}}}), json(2.0));
  EXPECT_EQ(bridge.CallMessage(json::array()).error().message, "a call needs a method name");
  EXPECT_EQ(bridge.CallMessage(json{{"name", 5}}).error().message, "a call needs a method name");
  EXPECT_EQ(bridge.CallMessage(json{{"name", "core.Core.Half"}, {"args", "x"}}).error().message,
            "core.Core.Half: arguments must be a list");
}

TEST(ContextTest, BackendListenersRunOnTasksOfTheirOwn) {
  std::ostringstream out;
  // Declared before the context that is given it, so it is destroyed after it.
  shell::BrowserShell window(0, out);
  shell::Context context(window);

  // Released only after Emit has returned, which the first listener waits for. A listener run
  // inside Emit would never get past it.
  std::latch emitted(1);
  // Counted down once by each of the two listeners. Waiting for it also makes their writes to
  // `seen` visible here; each writes a slot of its own in a vector that already has its full size,
  // so they need no lock.
  std::latch done(2);
  std::vector<json> seen(2);
  context.On("clipTask", [&](const json& data) {
    emitted.wait();  // would dead-lock if Emit waited for its listeners
    seen[0] = data;
    done.count_down();
  });
  context.On("clipTask", [&](const json& data) {
    seen[1] = data;
    done.count_down();
  });
  context.On("cancelTask", [&](const json&) { ADD_FAILURE() << "a listener of another name ran"; });

  context.Emit("clipTask", json{{"id", 7}, {"speek", true}});
  emitted.count_down();
  done.wait();
  EXPECT_EQ(seen[0], (json{{"id", 7}, {"speek", true}}));
  EXPECT_EQ(seen[1], seen[0]);
}

TEST(ContextTest, AListenerThatThrowsDoesNotStopTheOthers) {
  testsupport::RecordingShell window;
  shell::Context context(window);
  // Shared, so that a listener running after the test has failed still has it.
  auto secondRan = std::make_shared<std::promise<void>>();
  // Held by every copy of the listener that throws: once only the test's and
  // the context's are left, the copy that ran has logged its failure and
  // gone, and the process may end without a task still logging.
  auto held = std::make_shared<int>(0);
  // Registered before the listener that must still run, so that the exception comes from the
  // earlier one.
  context.On("clipTask", [held](const json&) { throw std::runtime_error("bad data"); });
  context.On("clipTask", [secondRan](const json&) { secondRan->set_value(); });
  context.Emit("clipTask", json{{"id", 7}});

  // A wait with a limit, so that a listener that never runs fails the test instead of hanging it.
  EXPECT_EQ(secondRan->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the listener after the one that threw did not run";
  // Compares the whole list, so the event must have reached the page exactly once and with its
  // data unchanged.
  EXPECT_EQ(window.EventsNamed("clipTask"), (std::vector<json>{json{{"id", 7}}})) << "the page did not get the event";
  // Up to 1000 rounds of 10 ms, about ten seconds; it ends as soon as the running copy is gone.
  for (int i = 0; i < 1000 && held.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(held.use_count(), 2) << "the listener that threw is still running";
}

}  // namespace
