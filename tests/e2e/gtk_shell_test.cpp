// The desktop window under a virtual display, showing a page of the test's
// own: bridge calls and their answers, events, the start-up and page-ready
// hooks, the window's size rules and the open-file dialogs. Run it under
// xvfb-run; CTest does.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/bridge.h"
#include "support/temp_dir.h"
#include "app/window/gtk_parts.h"
#include "app/window/gtk_shell.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Longer than the 5 s and 10 s waits inside the tests, so that those run out first and the failure
// shows in a test's own checks.
constexpr guint kWatchdogSeconds = 30;

// The common start of every test page: a promise-returning call.
constexpr char kCallHelpers[] = R"JS(
const post = (text) => window.webkit.messageHandlers.bridge.postMessage(text).then(JSON.parse);
const call = (name, ...args) => post(JSON.stringify({ name, args }));
)JS";

// A page served from memory: index.html loads app.js as a module, as the
// built page does.
window::GtkShell::PageSource PageWithScript(const std::string& script) {
  std::map<std::string, std::string> files{
      {"/index.html",
       "<!doctype html><html><head><meta charset=\"utf-8\">"
       "<script type=\"module\" crossorigin src=\"/app.js\"></script></head><body>test page</body></html>"},
      {"/app.js", std::string(kCallHelpers) + script},
  };
  // The lambda owns a copy of the map, so it can still answer after this function has returned.
  return [files](std::string_view path) -> std::optional<page::Asset> {
    auto found = files.find(std::string(path));
    // Only the two paths above exist; any other request gets no asset.
    if (found == files.end()) return std::nullopt;
    auto text = std::make_shared<const std::string>(found->second);
    return page::Asset(*text, page::ContentTypeFor(path), text);
  };
}

// The window of one test. The shell and the bridge live as long as the
// process, as the application's do: detached call tasks may still be handing
// back their answers when the window has closed.
struct Window {
  window::GtkShell& shell;
  shell::Bridge& bridge;
  // To be filled in before Run, which passes them to the shell.
  shell::WindowSettings settings;

  explicit Window(const std::string& script)
      : shell(*new window::GtkShell(PageWithScript(script))), bridge(*new shell::Bridge) {}

  // Runs the window until the test quits it; a stuck test is stopped by the watchdog.
  void Run() {
    bool timedOut = false;
    struct Watch {
      window::GtkShell* shell;
      bool* timedOut;
    } watch{&shell, &timedOut};
    // The timer holds a pointer to locals of this function, so it must be gone before Run returns.
    guint watchdog = g_timeout_add_seconds(
        kWatchdogSeconds,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          *w->timedOut = true;
          w->shell->Quit();
          return G_SOURCE_REMOVE;
        },
        &watch);
    auto status = shell.Run(settings, bridge);
    // A timer that fired has removed itself, and removing its id again would draw a GLib warning.
    if (!timedOut) g_source_remove(watchdog);
    // A failed ASSERT leaves only this function; the test's own checks after Run still execute.
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_FALSE(timedOut) << "the window was still open after " << kWatchdogSeconds << " s";
  }
};

// Runs `question` on the GTK main thread and waits for its answer.
template <class T>
T OnMain(std::function<T()> question) {
  // Must not be called on the main thread: the wait below would block the very loop that has to
  // run the question. That loop must also be running, since the wait has no time limit.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  // GLib callbacks take a plain pointer, so the task goes on the heap. The destroy function passed
  // below deletes it once the source is removed.
  auto* task = new std::function<void()>([answer, question] { answer->set_value(question()); });
  // Raised from the usual idle priority, so that redrawing and other low-priority work does not
  // hold the question back.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return future.get();
}

// The application's window among the top-level windows (dialogs have other titles).
GtkWindow* MainWindow() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // The title may be null, which must not reach std::string.
    if (!GTK_IS_DIALOG(window) && gtk_window_get_title(window) &&
        std::string(gtk_window_get_title(window)) == "Zentacut") {
      found = window;
    }
  }
  // Frees the list only; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

// Gives 0 by 0 when the window is not found. It goes through OnMain, so it is for use off the main
// thread.
std::pair<int, int> MainWindowSize() {
  return OnMain<std::pair<int, int>>([] {
    int width = 0;
    int height = 0;
    if (GtkWindow* window = MainWindow()) gtk_window_get_size(window, &width, &height);
    return std::pair{width, height};
  });
}

// Waits, at most 5 s, for the window to reach a size after a resize request.
std::pair<int, int> WaitForSize(std::pair<int, int> wanted) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  auto size = MainWindowSize();
  // A resize takes effect some time after the request, so the size is polled.
  while (size != wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    size = MainWindowSize();
  }
  // After a timeout this is the last size seen, which the caller's check then prints.
  return size;
}

// What the page reported through test.Report, once it has.
class Report {
 public:
  void Bind(Window& window) {
    // The bridge keeps a pointer to this Report, which must stay alive until the window has
    // closed.
    window.bridge.Bind("test.Report", [this, &shell = window.shell](json value) {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
      // The value is stored before the window is told to quit, so it is there when Run returns.
      shell.Quit();
    });
  }
  // Null when the page never reported.
  json Value() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;  // guards value_
  json value_;
};

TEST(GtkShellDeathTest, RunFailsWithoutADisplay) {
  // This style starts the test binary afresh for the child instead of continuing in a fork, where
  // threads of the parent could have left locks held.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variables are unset in the child only. It passes when Run failed, which gives exit code 3,
  // and the printed error contains "no display".
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        window::GtkShell window;
        shell::Bridge bridge;
        auto status = window.Run(shell::WindowSettings{}, bridge);
        std::fprintf(stderr, "%s\n", status ? "the window ran" : status.error().message.c_str());
        std::exit(status ? 0 : 3);
      },
      ::testing::ExitedWithCode(3), "no display");
}

// All the calls are sent before any answer is awaited, so each answer has to find its own call.
// The echoed text holds quotes, a closing script tag, a non-ASCII letter and U+2028, which would
// show faulty escaping in either direction.
TEST(GtkShellTest, CallsAnswerWithTheirResultOrErrorAndOverlap) {
  Window window(R"JS(
const [echo, failed, unknown, notJson, wrongArgs, overlap] = await Promise.all([
  call('test.Echo', 'é "quoted" </script>\u2028', 42),
  call('test.Fail'),
  call('test.Missing'),
  post('not json'),
  call('test.Echo', 1, 2),
  Promise.all([call('test.Slow'), call('test.Fast')]),
]);
await call('test.Report', { echo, failed, unknown, notJson, wrongArgs, overlap });
)JS");
  Report report;
  report.Bind(window);
  window.bridge.Bind("test.Echo", [](std::string text, int number) { return json{{"text", text}, {"number", number}}; });
  window.bridge.Bind("test.Fail", []() -> base::Status { return base::Fail("合并视频失败: {}", "磁盘已满"); });
  // Slow answers only once Fast has run: calls that waited for each other would time out.
  std::mutex mutex;
  // The handlers use these locals by reference. The page reports only after every call has been
  // answered, so they outlive the handlers' work.
  std::condition_variable fastRan;
  bool fast = false;
  window.bridge.Bind("test.Slow", [&] {
    std::unique_lock lock(mutex);
    // Gives true once Fast has run and false after 10 s. The predicate also covers Fast having run
    // first, when no notification would come any more.
    return fastRan.wait_for(lock, 10s, [&] { return fast; });
  });
  window.bridge.Bind("test.Fast", [&] {
    std::lock_guard lock(mutex);
    // Set under the lock, so the change cannot slip in between Slow's check and its wait.
    fast = true;
    fastRan.notify_all();
  });

  window.Run();

  json answers = report.Value();
  // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(answers["echo"], (json{{"result", {{"text", "é \"quoted\" </script>\u2028"}, {"number", 42}}}}));
  EXPECT_EQ(answers["failed"], (json{{"error", "合并视频失败: 磁盘已满"}}));
  EXPECT_EQ(answers["unknown"], (json{{"error", "unknown method: test.Missing"}}));
  EXPECT_EQ(answers["notJson"], (json{{"error", "a call must be a JSON object"}}));
  // The number 1 stands where the handler takes a text; the message counts arguments from 1.
  EXPECT_EQ(answers["wrongArgs"], (json{{"error", "test.Echo: argument 1 must be a text, got number"}}));
  // Slow's true is the proof that the calls overlapped. Fast returns nothing, which reaches the
  // page as null.
  EXPECT_EQ(answers["overlap"], (json{{{"result", true}}, {{"result", nullptr}}}));
}

TEST(GtkShellTest, EventsReachThePageInOrderAndUnaltered) {
  // The page installs its own dispatch function before asking for events, since they may arrive at
  // once. "done" is not recorded but triggers the report.
  Window window(R"JS(
const received = [];
window.__zentacut = {
  dispatch(name, data) {
    if (name === 'done') call('test.Report', { received, injected: window.injected === true });
    else received.push([name, data]);
  },
};
await call('test.StartEvents');
)JS");
  Report report;
  report.Bind(window);
  const json tricky = {{"text", "</script>'\"\\\u2028é\n"}, {"list", {1, nullptr, true}}};
  // Pasted unescaped into a script, this name would end the string and set window.injected. The
  // page reports whether that happened.
  const std::string trickyName = "x\"); window.injected = true; (\"";
  window.bridge.Bind("test.StartEvents", [&] {
    // Events are sent from a thread of their own, so the call can be answered while they are still
    // under way. The thread is not joined: "done" is its last event, and the page reports only on
    // that one.
    std::thread([&] {
      for (int i = 0; i < 200; ++i) window.shell.EmitToPage("tick", {{"i", i}, {"data", tricky}});
      window.shell.EmitToPage(trickyName, nullptr);
      window.shell.EmitToPage("done", nullptr);
    }).detach();
  });

  window.Run();

  json answers = report.Value();
  EXPECT_FALSE(answers["injected"].get<bool>());
  const json& received = answers["received"];
  // 200 ticks and the event with the tricky name.
  ASSERT_EQ(received.size(), 201u);
  // Each tick carries its index, so a lost, doubled or swapped event shows up at its position.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(received[i], (json{"tick", {{"i", i}, {"data", tricky}}})) << "event " << i;
  }
  EXPECT_EQ(received[200], (json{trickyName, nullptr}));
}

TEST(GtkShellTest, StartupRunsOnceBeforeThePageAndPageReadyFollowsEveryLoad) {
  Window window("");
  std::mutex mutex;
  std::vector<std::string> steps;
  // The thread that runs the test also runs the window's main loop.
  const auto mainThread = std::this_thread::get_id();
  window.settings.onStartup = [&] {
    std::lock_guard lock(mutex);
    steps.push_back(std::this_thread::get_id() == mainThread ? "startup on the main thread" : "startup elsewhere");
  };
  window.settings.onPageReady = [&] {
    std::lock_guard lock(mutex);
    steps.push_back(std::this_thread::get_id() == mainThread ? "ready on the main thread" : "ready on a task");
    // Reload once; quit after the reloaded page.
    if (steps.size() == 2) window.shell.Reload();
    if (steps.size() == 3) window.shell.Quit();
  };

  window.Run();

  // The ready hook runs on another thread and may still hold the lock when Run returns.
  std::lock_guard lock(mutex);
  EXPECT_EQ(steps, (std::vector<std::string>{"startup on the main thread", "ready on a task", "ready on a task"}));
}

TEST(GtkShellTest, WindowKeepsItsMinimumSizeAndIsFrameless) {
  Window window("");
  // Below the minimum of 1024 by 768 in both directions, so the window should open larger than
  // asked.
  window.settings.width = 800;
  window.settings.height = 600;
  std::pair<int, int> opened, grown, shrunk;
  // Both start as the opposite of what is expected, so a hook that never ran cannot pass the
  // checks.
  bool decorated = true;
  bool maximised = true;
  // This hook runs off the main thread, which the helpers that wait for the main thread rely on.
  window.settings.onPageReady = [&] {
    opened = MainWindowSize();
    decorated = OnMain<bool>([] { return gtk_window_get_decorated(MainWindow()) == TRUE; });
    maximised = window.shell.IsMaximised();
    window.shell.SetSize(1280, 900);
    // Waits for the larger size first; otherwise the next wait could be met by the opening size.
    grown = WaitForSize({1280, 900});
    window.shell.SetSize(640, 480);
    // 640 by 480 is below the minimum, so the size to wait for is the minimum and not the one
    // requested.
    shrunk = WaitForSize({1024, 768});
    window.shell.Quit();
  };

  window.Run();

  EXPECT_EQ(opened, (std::pair{1024, 768}));
  EXPECT_EQ(grown, (std::pair{1280, 900}));
  EXPECT_EQ(shrunk, (std::pair{1024, 768}));
  EXPECT_FALSE(decorated);
  EXPECT_FALSE(maximised);
}

// Plays the user in front of the next open-file dialog: `act` runs on the main
// thread every 20 ms once the dialog shows, until it answers the dialog.
void DriveNextDialog(std::function<bool(GtkFileChooserDialog*)> act) {
  auto* driver = new std::function<bool(GtkFileChooserDialog*)>(std::move(act));
  // Returns at once. It has to be called before the dialog is opened, because the opening call
  // waits for the answer. The destroy function deletes the driver when the timer ends.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        GtkFileChooserDialog* dialog = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
          // Looks for file choosers that are showing, so one that is still hidden is not driven.
          if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            dialog = GTK_FILE_CHOOSER_DIALOG(item->data);
          }
        }
        g_list_free(windows);
        // No dialog yet: try again at the next tick, without calling `act`.
        if (!dialog) return G_SOURCE_CONTINUE;
        // Once `act` returns true the timer is removed, so a driver serves a single dialog.
        return (*static_cast<std::function<bool(GtkFileChooserDialog*)>*>(data))(dialog) ? G_SOURCE_REMOVE
                                                                                          : G_SOURCE_CONTINUE;
      },
      driver, [](gpointer data) { delete static_cast<std::function<bool(GtkFileChooserDialog*)>*>(data); });
}

std::vector<std::string> Chosen(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) paths.emplace_back(static_cast<char*>(item->data));
  // Here the names belong to the caller as well as the list, unlike the windows and filters listed
  // elsewhere.
  g_slist_free_full(names, g_free);
  // Sorted so that comparisons do not depend on the chooser's order; capitals sort first, which
  // puts "CLIP2.MOV" before "clip.mp4".
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The chooser gives null while it has no current folder. The returned text is the caller's to
// free.
bool ShowsAFolder(GtkFileChooserDialog* dialog) {
  char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  g_free(folder);
  return folder != nullptr;
}

// What a dialog looked like when it showed.
struct DialogSeen {
  std::string title;
  bool multiple = false;
  // Whether the dialog is transient for the application's window, which keeps it above that
  // window.
  bool ownedByWindow = false;
  std::vector<std::string> filters;
};

DialogSeen Look(GtkFileChooserDialog* dialog) {
  DialogSeen seen;
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // A dialog without a title gives an empty text.
  seen.title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
  seen.multiple = gtk_file_chooser_get_select_multiple(chooser);
  seen.ownedByWindow = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == MainWindow();
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* item = filters; item; item = item->next) {
    seen.filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
  }
  // The filters stay with the chooser; only the list is freed.
  g_slist_free(filters);
  return seen;
}

class GtkShellDialogTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    // Runs first because the next line needs the folder from dir().
    TempDirTest::SetUp();
    // Two videos with names in different case, and a text file that the video filter has to hide.
    for (const char* name : {"clip.mp4", "CLIP2.MOV", "notes.txt"}) std::ofstream(dir() / name) << "x";
  }
  std::string PathOf(const char* name) const { return (dir() / name).string(); }
};

TEST_F(GtkShellDialogTest, DialogsAnswerWithTheChosenFilesOrNothing) {
  Window window("");
  DialogSeen seen;
  base::Result<std::vector<std::string>> videos;
  base::Result<std::string> cancelled, note;
  window.settings.onPageReady = [&] {
    // Every file the first filter shows, whatever the case of their names.
    const std::vector<std::string> wanted{PathOf("CLIP2.MOV"), PathOf("clip.mp4")};
    // `ticks` lives inside the lambda, hence mutable. It counts only the ticks on which the
    // selection is not yet right: 250 of them at 20 ms make 5 s.
    DriveNextDialog([&, ticks = 0](GtkFileChooserDialog* dialog) mutable {
      // An empty title means the dialog has not been looked at yet, so the snapshot comes from its
      // first tick.
      if (seen.title.empty()) seen = Look(dialog);
      if (!ShowsAFolder(dialog)) return false;
      // Repeated on each tick because files that appear later are not part of an earlier
      // selection.
      gtk_file_chooser_select_all(GTK_FILE_CHOOSER(dialog));
      // The folder loads in the background; accept once it shows, or give up after 5 s.
      if (Chosen(GTK_FILE_CHOOSER(dialog)) != wanted && ++ticks < 250) return false;
      // After the 5 s this accepts whatever is selected, so the test fails on the file list
      // instead of hanging.
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
      return true;
    });
    shell::DialogOptions options;
    options.title = "选择视频";
    options.defaultDirectory = dir().string();
    // The first filter has no name and should be listed under its patterns; the last has no
    // pattern and should not be listed at all.
    options.filters = {{"", "*.mp4; *.mov"}, {"Text", "*.txt"}, {"Nothing", ""}};
    videos = window.shell.OpenMultipleFilesDialog(options);

    // Cancelled.
    DriveNextDialog([](GtkFileChooserDialog* dialog) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return true;
    });
    // Cancelling should count as success with an empty path, not as an error.
    cancelled = window.shell.OpenFileDialog({});

    // The default file is chosen when the user just accepts.
    DriveNextDialog([&, ticks = 0](GtkFileChooserDialog* dialog) mutable {
      // Nothing is selected by the test here, only waited for: the selection has to come from the
      // default file name.
      if (Chosen(GTK_FILE_CHOOSER(dialog)) != std::vector{PathOf("notes.txt")} && ++ticks < 250) return false;
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
      return true;
    });
    shell::DialogOptions withDefault;
    withDefault.defaultDirectory = dir().string();
    withDefault.defaultFilename = "notes.txt";
    note = window.shell.OpenFileDialog(withDefault);
    window.shell.Quit();
  };

  window.Run();

  EXPECT_EQ(seen.title, "选择视频");
  EXPECT_TRUE(seen.multiple);
  EXPECT_TRUE(seen.ownedByWindow);
  EXPECT_EQ(seen.filters, (std::vector<std::string>{"*.mp4; *.mov", "Text"}));
  ASSERT_TRUE(videos) << videos.error().message;
  // The order in which the shell returns the files is not part of this test.
  std::sort(videos->begin(), videos->end());
  EXPECT_EQ(*videos, (std::vector<std::string>{PathOf("CLIP2.MOV"), PathOf("clip.mp4")}));
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_EQ(*cancelled, "");
  ASSERT_TRUE(note) << note.error().message;
  EXPECT_EQ(*note, PathOf("notes.txt"));
}

TEST(GtkShellTest, DialogsAndQuestionsAfterTheWindowClosedDoNotWait) {
  Window window("");
  // Closes the window as soon as the page is up, so the calls below meet a shell whose loop has
  // ended.
  window.settings.onPageReady = [&] { window.shell.Quit(); };
  window.Run();

  // The watchdog is gone by now, so a call that waited for the main loop would hang the test.
  auto chosen = window.shell.OpenFileDialog({});
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().message, "cannot open a file dialog: the window is closed");
  EXPECT_FALSE(window.shell.IsMaximised());
}

TEST(GtkShellEdgeTest, PressesNearTheBorderResizeFromTheRightEdge) {
  struct Case {
    double x, y;
    // Empty when the press should not start a resize.
    std::optional<GdkWindowEdge> edge;
  };
  const int width = 1024;
  const int height = 768;
  // A side reacts within a few pixels: x = 5 is still the west edge and 6 is not. Corners reach
  // further along the sides, so (2, 760), 8 px above the bottom, counts as south-west and not
  // plain west.
  const Case cases[] = {
      {500, 300, std::nullopt},
      {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
      {3, 12, GDK_WINDOW_EDGE_NORTH_WEST},  // along the west edge, still the corner
      {12, 3, GDK_WINDOW_EDGE_NORTH_WEST},
      {500, 2, GDK_WINDOW_EDGE_NORTH},
      {1023, 0, GDK_WINDOW_EDGE_NORTH_EAST},
      {1020, 400, GDK_WINDOW_EDGE_EAST},
      {1017, 400, std::nullopt},  // 7 px from the right edge
      {1023, 767, GDK_WINDOW_EDGE_SOUTH_EAST},
      {500, 765, GDK_WINDOW_EDGE_SOUTH},
      {2, 760, GDK_WINDOW_EDGE_SOUTH_WEST},
      {5, 400, GDK_WINDOW_EDGE_WEST},
      {6, 400, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window::EdgeAt(c.x, c.y, width, height), c.edge) << "at " << c.x << "," << c.y;
  }
}

TEST(GtkShellEdgeTest, FilterPatternsMatchNamesWhateverTheirCase) {
  // Letters become a set of both cases, while digits, dots and stars stay as they are. A set
  // already in the pattern, such as [0-9], is copied unchanged, as sets cannot be nested.
  const std::pair<const char*, const char*> cases[] = {
      {"*.mp4", "*.[mM][pP]4"},
      {"*.MOV", "*.[mM][oO][vV]"},
      {"clip_[0-9].wav", "[cC][lL][iI][pP]_[0-9].[wW][aA][vV]"},
      {"*", "*"},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(window::CaseInsensitivePattern(pattern), expected);
}

}  // namespace
