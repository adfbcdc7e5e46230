// The local voice library: samples copied into ./assets/my, records kept in
// ./assets/my/voices.json, and a damaged library file never overwritten.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/core.h"
#include "app/core/voices.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::SavedVoice;
namespace voices = core::voices;

using testsupport::Slurp;

// Creates missing parent folders first. A bare name such as precious.txt has an empty parent path,
// which is replaced by "." because an empty path names no folder.
void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class VoiceLibraryTest : public testsupport::TempDirTest {};

TEST_F(VoiceLibraryTest, FirstListingCreatesAnEmptyLibrary) {
  auto list = voices::GetSavedVoices();
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_TRUE(list->empty());
  // Listing is not a pure read: the first call creates the folder and writes an empty list, and
  // later tests count on that file being there.
  EXPECT_EQ(Slurp("assets/my/voices.json"), "[]");
  // Made with 0755 (less the umask): never writable by others.
  EXPECT_EQ(fs::status("assets/my").permissions() & (fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
}

TEST_F(VoiceLibraryTest, SaveCopiesTheSampleAndAppendsARecord) {
  Write("in/take.one.mp3", "sample bytes");
  auto saved = voices::SaveVoice("in/take.one.mp3", "我的声音");
  ASSERT_TRUE(saved) << saved.error().message;

  EXPECT_TRUE(saved->id.starts_with("voice_"));
  EXPECT_EQ(saved->file_name, saved->id + ".mp3");
  EXPECT_EQ(saved->file_path, "assets/my/" + saved->file_name);
  EXPECT_EQ(saved->name, "我的声音");
  EXPECT_GT(saved->create_at, 1700000000);
  EXPECT_EQ(Slurp(saved->file_path), "sample bytes");

  // Written with two blanks per level, keys in record order.
  std::string expected = "[\n  {\n    \"id\": \"" + saved->id + "\",\n    \"name\": \"我的声音\",\n" +
                         "    \"file_name\": \"" + saved->file_name + "\",\n    \"file_path\": \"" + saved->file_path +
                         "\",\n    \"create_at\": " + std::to_string(saved->create_at) + "\n  }\n]";
  // Compares the whole file, so it also fixes that the name is stored as plain UTF-8 rather than
  // escaped, and that no newline follows the closing bracket.
  EXPECT_EQ(Slurp("assets/my/voices.json"), expected);

  auto list = voices::GetSavedVoices();
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, saved->id);
  EXPECT_EQ((*list)[0].create_at, saved->create_at);
}

TEST_F(VoiceLibraryTest, ExtensionComesFromTheLastPathElementOnly) {
  struct Case {
    const char* source;
    const char* ending;
  };
  // The dot in the folder name in.d is no extension, so a sample without one gets .wav. Of
  // take.one.mp3 only the part after the last dot counts, and upper case is kept as it is.
  const Case cases[] = {
      {"in/take.one.mp3", ".mp3"},
      {"in.d/sample", ".wav"},
      {"in.d/clip.WAV", ".WAV"},
  };
  for (const Case& c : cases) {
    Write(c.source, "x");
    auto saved = voices::SaveVoice(c.source, "n");
    ASSERT_TRUE(saved) << c.source << ": " << saved.error().message;
    EXPECT_TRUE(saved->file_name.ends_with(c.ending)) << c.source << " gave " << saved->file_name;
  }
}

TEST_F(VoiceLibraryTest, BadSaveRequestsFailClearlyAndChangeNothing) {
  struct Case {
    std::string path, name, error;
  };
  // The file in/a.wav is never created, yet the second case reports the empty name. The name is
  // therefore checked before the source is opened.
  const Case cases[] = {
      {"", "n", "源音频文件路径不能为空"},
      {"in/a.wav", "", "音色名称不能为空"},
      {"in/missing.wav", "n", "打开源文件失败: open in/missing.wav: no such file or directory"},
  };
  for (const Case& c : cases) {
    auto saved = voices::SaveVoice(c.path, c.name);
    ASSERT_FALSE(saved) << c.path;
    EXPECT_EQ(saved.error().message, c.error);
  }
  auto list = voices::GetSavedVoices();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // The listing above created voices.json, so one entry means that no failed save left a sample
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("assets/my"), fs::directory_iterator()), 1);  // voices.json only
}

TEST_F(VoiceLibraryTest, DamagedLibraryFailsEveryOperationAndIsKept) {
  Write("in/a.wav", "x");
  const std::string damaged = "[{\"id\": \"voice_1\",";
  Write("assets/my/voices.json", damaged);

  auto list = voices::GetSavedVoices();
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().message.starts_with("assets/my/voices.json: ")) << list.error().message;

  auto saved = voices::SaveVoice("in/a.wav", "n");
  ASSERT_FALSE(saved);
  // Saving puts its own prefix before the reading error, while deleting passes on the same message
  // as listing.
  EXPECT_TRUE(saved.error().message.starts_with("读取音色列表失败: ")) << saved.error().message;

  auto deleted = voices::DeleteSavedVoice("voice_1");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, list.error().message);

  EXPECT_EQ(Slurp("assets/my/voices.json"), damaged);

  // A record whose field has the wrong type is a decoding error too.
  Write("assets/my/voices.json", R"([{"id": 5}])");
  // This text is valid JSON, but the id is a number where a text is expected. The library is
  // refused as a whole instead of dropping the one record.
  EXPECT_FALSE(voices::GetSavedVoices());
  EXPECT_EQ(Slurp("assets/my/voices.json"), R"([{"id": 5}])");
}

TEST_F(VoiceLibraryTest, DeleteRemovesEveryMatchAndTheLaterSample) {
  Write("assets/my/first.wav", "1");
  Write("assets/my/second.wav", "2");
  Write("assets/my/other.wav", "3");
  // Two records share the id voice_1, with voice_2 between them. Deleting voice_1 removes both
  // records but only the sample of the last match, so second.wav goes and first.wav stays.
  Write("assets/my/voices.json", R"([
    {"id": "voice_1", "name": "a", "file_name": "first.wav", "file_path": "assets/my/first.wav", "create_at": 1},
    {"id": "voice_2", "name": "b", "file_name": "other.wav", "file_path": "assets/my/other.wav", "create_at": 2},
    {"id": "voice_1", "name": "c", "file_name": "second.wav", "file_path": "assets/my/second.wav", "create_at": 3}
  ])");

  ASSERT_TRUE(voices::DeleteSavedVoice("voice_1"));
  EXPECT_TRUE(fs::exists("assets/my/first.wav"));
  EXPECT_FALSE(fs::exists("assets/my/second.wav"));
  auto list = voices::GetSavedVoices();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "voice_2");

  // The last record goes, its sample is already gone: the library is "[]".
  fs::remove("assets/my/other.wav");
  // A sample that is already missing does not stop its record from being deleted.
  ASSERT_TRUE(voices::DeleteSavedVoice("voice_2"));
  EXPECT_EQ(Slurp("assets/my/voices.json"), "[]");
}

TEST_F(VoiceLibraryTest, DeleteRefusesEmptyAndUnknownIdsWithoutWriting) {
  // The compact spelling is deliberate for the check at the end: a library that was written again
  // would be indented, so equal text shows that the file was left alone.
  const std::string library = R"([{"id": "voice_9", "file_path": ""}])";
  Write("assets/my/voices.json", library);

  auto empty = voices::DeleteSavedVoice("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "音色ID不能为空");

  auto unknown = voices::DeleteSavedVoice("voice_404");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "未找到指定音色");
  EXPECT_EQ(Slurp("assets/my/voices.json"), library);
}

TEST_F(VoiceLibraryTest, ConcurrentSavesAndDeletesKeepExactlyTheExpectedEntries) {
  Write("in/sample.wav", "sample bytes");
  // Filled completely before any thread starts and only read afterwards, so the deleting threads
  // can share it without a lock.
  std::vector<SavedVoice> first;
  for (int i = 0; i < 10; ++i) {
    auto saved = voices::SaveVoice("in/sample.wav", "old " + std::to_string(i));
    ASSERT_TRUE(saved) << saved.error().message;
    first.push_back(*saved);
  }
  // Ten new saves race ten deletes of the old entries.
  std::vector<std::string> added(10);
  {
    // Each jthread joins when it is destroyed, so the end of this block waits for all twenty calls
    // before the library is listed.
    std::vector<std::jthread> calls;
    for (int i = 0; i < 10; ++i) {
      calls.emplace_back([&added, i] {
        auto saved = voices::SaveVoice("in/sample.wav", "new " + std::to_string(i));
        // The vector already has its ten elements and each thread writes only its own, so no lock
        // is needed. A failed save leaves an empty id, which the comparison below would expose.
        if (saved) added[i] = saved->id;
      });
      calls.emplace_back([&first, i] { EXPECT_TRUE(voices::DeleteSavedVoice(first[i].id)); });
    }
  }
  auto list = voices::GetSavedVoices();
  ASSERT_TRUE(list) << list.error().message;
  std::set<std::string> ids;
  for (const SavedVoice& voice : *list) ids.insert(voice.id);
  // Sets are compared because racing saves may append in any order. A set hides a record that is
  // listed twice, so the size is checked separately.
  EXPECT_EQ(ids, std::set<std::string>(added.begin(), added.end()));
  EXPECT_EQ(list->size(), 10u);
  for (const SavedVoice& voice : first) EXPECT_FALSE(fs::exists(voice.file_path)) << voice.file_path;
  for (const SavedVoice& voice : *list) EXPECT_EQ(Slurp(voice.file_path), "sample bytes") << voice.file_path;
}

TEST_F(VoiceLibraryTest, DeletingARecordNeverDeletesAFileOutsideTheLibrary) {
  Write("precious.txt", "keep me");
  Write("assets/my/voices.json",
        R"([{"id":"voice_1","name":"x","file_name":"p","file_path":"assets/my/../../precious.txt","create_at":1}])");
  ASSERT_TRUE(voices::DeleteSavedVoice("voice_1"));
  EXPECT_EQ(Slurp("precious.txt"), "keep me");
  EXPECT_EQ(Slurp("assets/my/voices.json"), "[]");
}

// Core.DeleteFile: the page deletes finished videos and extracted pieces;
// nothing outside the working folder is ever removed.
using DeleteFileTest = testsupport::TempDirTest;

TEST_F(DeleteFileTest, RemovesOnlyWhatLiesInsideTheWorkingFolder) {
  fs::create_directories("work/output/draft");
  Write("work/output/draft/a.xml", "x");
  Write("work/temp/audio/p.wav", "x");
  Write("outside.mp4", "keep");
  // From here the working folder is work, so outside.mp4 lies one level above it.
  fs::current_path("work");
  core::Core core;
  core.DeleteFile("output/draft");
  // An absolute path is accepted as long as it leads into the working folder.
  core.DeleteFile(fs::absolute("temp/audio/p.wav").string());
  core.DeleteFile("../outside.mp4");
  // fs::absolute does not resolve "..", so this path still starts with the working folder's own
  // path although it leads out of it. Comparing the beginnings of the unresolved paths would not
  // be enough.
  core.DeleteFile(fs::absolute("../outside.mp4").string());
  // The working folder itself does not count as lying inside it. Were it removed, the output
  // folder checked below would be gone too.
  core.DeleteFile(".");
  core.DeleteFile("missing.mp4");
  EXPECT_FALSE(fs::exists("output/draft"));
  EXPECT_FALSE(fs::exists("temp/audio/p.wav"));
  EXPECT_TRUE(fs::exists("output"));
  fs::current_path("..");
  EXPECT_EQ(Slurp("outside.mp4"), "keep");
}

// A JSON null stands for an empty list here, unlike a broken text or a field of the wrong type,
// which make the listing fail.
TEST_F(VoiceLibraryTest, NullLibraryReadsAsEmpty) {
  Write("assets/my/voices.json", "null");
  auto list = voices::GetSavedVoices();
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_TRUE(list->empty());
}

}  // namespace
