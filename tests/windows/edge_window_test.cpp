// Where the app window's Microsoft Edge is looked for: the machine-wide
// installs first, then the user's own, in folders named in any script.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/base/path.h"
#include "support/temp_dir.h"
#include "common/util/files.h"
#include "app/window/edge_window.h"

namespace {

namespace fs = std::filesystem;

// Each test builds its own install tree under the fixture's temporary folder and points the
// environment variables at it, so an Edge really installed on the machine does not affect the
// result.
class EdgeProgramTest : public testsupport::TempDirTest {
 protected:
  // Puts a stand-in msedge.exe where Edge's installer would, under `root`.
  std::string Install(const std::string& root) {
    fs::path folder = base::Utf8Path(root) / "Microsoft" / "Edge" / "Application";
    // Both folder and file must exist, as a test may look for the file itself. The returned text
    // is what EdgeProgram has to answer, character for character.
    fs::create_directories(folder);
    std::string program = base::Utf8Text(folder / "msedge.exe");
    EXPECT_TRUE(util::WriteFile(program, std::string_view("MZ")));
    return program;
  }
  std::string Folder(const std::string& name) { return base::Utf8Text(dir() / base::Utf8Path(name)); }
};

TEST_F(EdgeProgramTest, TakesTheFirstInstallInOrder) {
  struct Case {
    bool x86, programs, user;
    int expected;  // 0 none, 1 ProgramFiles(x86), 2 ProgramFiles, 3 LOCALAPPDATA
  };
  // In the second case ProgramFiles(x86) is still set but its folder was never made, so the search
  // has to go on past a root without the program.
  const Case cases[] = {
      {true, true, true, 1}, {false, true, true, 2}, {false, false, true, 3}, {false, false, false, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The running number gives each case a fresh folder. With a shared one, the x86 install of
    // case 0 would still be found in case 1.
    const std::string base = Folder("案例 " + std::to_string(index++) + " O'Neil");
    const std::string roots[] = {base + "/x86", base + "/programs", base + "/用户"};
    // Slot 0 is never filled, so the case with no install expects an empty string.
    std::string installed[4];
    if (c.x86) installed[1] = Install(roots[0]);
    if (c.programs) installed[2] = Install(roots[1]);
    if (c.user) installed[3] = Install(roots[2]);
    // These three live to the end of the loop body, so they cover the call below and are gone
    // before the next case sets its own.
    testsupport::ScopedEnv x86("ProgramFiles(x86)", roots[0].c_str());
    testsupport::ScopedEnv programs("ProgramFiles", roots[1].c_str());
    testsupport::ScopedEnv user("LOCALAPPDATA", roots[2].c_str());
    EXPECT_EQ(window::EdgeProgram(), installed[c.expected]) << "case " << index - 1;
  }
}

TEST_F(EdgeProgramTest, AFolderOfThatNameIsNoProgram) {
  const std::string root = Folder("Edge 目录");
  // Makes msedge.exe itself a folder, so a check for mere existence would wrongly accept it.
  fs::create_directories(base::Utf8Path(root) / "Microsoft" / "Edge" / "Application" / "msedge.exe");
  testsupport::ScopedEnv x86("ProgramFiles(x86)", nullptr);
  testsupport::ScopedEnv programs("ProgramFiles", root.c_str());
  testsupport::ScopedEnv user("LOCALAPPDATA", nullptr);
  EXPECT_EQ(window::EdgeProgram(), "");
}

}  // namespace
