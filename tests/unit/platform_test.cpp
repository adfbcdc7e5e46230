/*
 * Exercises the Linux side of the platform layer: the home folder and desktop path, the running
 * program's own path, the text of launcher files, and the start of detached programs. Launcher
 * text is checked two ways, by a round trip through GLib's own parsers and against a table of
 * exact quoted strings. The spawn tests judge a start by what the child writes into a FIFO, or by
 * the error that comes back to the caller.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/platform/linux/desktop_entry.h"
#include "common/platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(HomeDir, IsHomeWhenSetAndNotEmpty) {
  {
    testsupport::ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(platform::HomeDir(), "/home/ann");
    EXPECT_EQ(platform::DesktopShortcutPath("Zentacut"), "/home/ann/Desktop/Zentacut.desktop");
  }
  // The cast gives both list elements one type; a bare nullptr next to "" would stop the loop's
  // list type from being deduced.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    testsupport::ScopedEnv home("HOME", value);
    EXPECT_EQ(platform::HomeDir(), std::nullopt);
    EXPECT_EQ(platform::DesktopShortcutPath("Zentacut"), std::nullopt);
  }
}

TEST(ExecutablePath, IsTheRunningProgram) {
  auto path = platform::ExecutablePath();
  ASSERT_TRUE(path) << path.error().message;
  // /proc/self/exe is a symlink, so canonical turns it into the real path before the comparison.
  EXPECT_EQ(*path, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(platform::ExecutableSuffix(), "");
}

// Reads a launcher the way desktops do: GKeyFile undoes the string escapes,
// "%%" becomes "%", then the Exec line is split with shell quoting rules.
struct ParsedEntry {
  std::vector<std::string> exec;
  std::string path, name, type;
};

// Reports parse failures with ADD_FAILURE, since ASSERT macros need a function that returns void.
// After a load failure the caller gets an entry with no arguments and empty strings.
ParsedEntry ParseWithGLib(const std::string& text) {
  ParsedEntry parsed;
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, &error)) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
    g_key_file_free(file);
    return parsed;
  }
  // g_key_file_get_string returns an allocated copy, or null for a missing key. The copy is freed
  // here, and a missing key reads as "".
  auto get = [&](const char* key) {
    gchar* value = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
  };
  std::string exec;
  std::string raw = get("Exec");
  for (size_t i = 0; i < raw.size(); ++i) {
    // Skips the first of a "%%" pair and copies the second, so "100%%/" gives "100%/" and "%%f"
    // gives "%f". A lone "%" is copied unchanged.
    if (raw[i] == '%' && i + 1 < raw.size() && raw[i + 1] == '%') ++i;
    exec += raw[i];
  }
  gchar** argv = nullptr;
  // Runs after the "%%" step because shell quoting is the innermost layer. argv is filled only on
  // success, so only that branch frees it.
  if (g_shell_parse_argv(exec.c_str(), nullptr, &argv, &error)) {
    for (gchar** arg = argv; *arg; ++arg) parsed.exec.emplace_back(*arg);
    g_strfreev(argv);
  } else {
    ADD_FAILURE() << exec << ": " << error->message;
    g_clear_error(&error);
  }
  parsed.path = get("Path");
  parsed.name = get("Name");
  parsed.type = get("Type");
  g_key_file_free(file);
  return parsed;
}

TEST(DesktopEntry, DesktopsReadBackTheExactProgramAndFolder) {
  const char* programs[] = {
      "/opt/zentacut/zentacut",
      "/home/ann/My Apps/Zentacut/zentacut",
      "/opt/a\"b/it's/zentacut",
      "/opt/$HOME/`id`/zentacut",
      "/opt/back\\slash/\\\\two/zentacut",
      "/opt/100%/%f %u/zentacut",
      "/opt/tab\there/new\nline/zentacut",
      "/opt/;|&<>~*?#()/zentacut",
      "/opt/中文/zentacut",
  };
  for (const char* program : programs) {
    std::string folder = fs::path(program).parent_path().string();
    ParsedEntry parsed = ParseWithGLib(platform::linux_desktop::DesktopEntryText("Zentacut", program, folder));
    // Exactly one argument shows that no space, quote or operator in the path split it. It has to
    // be an ASSERT because exec[0] is read next.
    ASSERT_EQ(parsed.exec.size(), 1u) << program;
    EXPECT_EQ(parsed.exec[0], program);
    EXPECT_EQ(parsed.path, folder);
    EXPECT_EQ(parsed.name, "Zentacut");
    EXPECT_EQ(parsed.type, "Application");
  }
}

TEST(DesktopEntry, QuotesAndEscapesExecArguments) {
  struct Case {
    const char* argument;
    const char* written;
  };
  // Two layers of escaping add up: a"b first becomes a\"b for the quoted argument, then the key
  // file's string escape doubles that backslash. A single backslash therefore ends up as four.
  const Case cases[] = {
      {"/opt/z/zentacut", R"("/opt/z/zentacut")"},
      {"/opt/my app/z", R"("/opt/my app/z")"},
      {"/opt/a\"b", R"("/opt/a\\"b")"},
      {"/opt/$x`y`", R"("/opt/\\$x\\`y\\`")"},
      {"/opt/a\\b", R"("/opt/a\\\\b")"},
      {"/opt/50%", R"("/opt/50%%")"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::linux_desktop::ExecArgument(c.argument), c.written) << c.argument;
}

using SpawnDetachedTest = testsupport::TempDirTest;

TEST_F(SpawnDetachedTest, StartsTheProgramWithTheArgumentsAsGiven) {
  // cp writes into a FIFO that this test reads, so the test waits for the
  // child's output itself rather than for time to pass.
  const std::string source = "a file; rm -rf $HOME `id`.txt";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the child starts.
  std::ofstream(source) << "copied by the child";
  ASSERT_EQ(mkfifo("out.fifo", 0600), 0);

  auto started = platform::SpawnDetached({"cp", source, "out.fifo"});
  ASSERT_TRUE(started) << started.error().message;

  // O_NONBLOCK lets the open return even if the child has not yet opened its end; poll does the
  // waiting instead.
  int fd = open("out.fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::string got;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1) << "the child wrote nothing";
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // read returns 0 once cp has closed its end, which marks the output as complete.
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_EQ(got, "copied by the child");
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
  auto missing = platform::SpawnDetached({"zentacut-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "exec: \"zentacut-no-such-program\": no such file or directory");

  auto none = platform::SpawnDetached({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "exec: no command");
}

}  // namespace
