#include "app/core/voices.h"


#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "common/base/files.h"
#include "common/base/path.h"
#include "common/base/syserror.h"
#include "common/base/sys.h"
#include "common/base/unique_fd.h"
#include "app/core/core.h"
#include "common/util/files.h"
#include "common/util/replace_file.h"

namespace core {

namespace {

// Reads one key when it is present and not null; a key of the wrong type
// throws nlohmann's type error, which the reader turns into an error value.
template <class T>
void ReadKey(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

using Fd = base::UniqueFd;

// Guards every read-modify-write of the library file, so that concurrent
// saves and deletes each see the other's result and no entry is lost.
std::mutex libraryMutex;

// True for a sample path inside the library folder; a record edited by hand
// may point elsewhere, and deleting a record never deletes anything there.
bool InLibrary(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(voices::kVoiceDir).lexically_normal();
  fs::path sample = base::Utf8Path(path).lexically_normal();
  return sample.parent_path() == folder && !sample.filename().empty();
}

// The extension of the final path element (after the last "/" or "\"),
// from its last dot; ".wav" when that element has no dot.
std::string SampleExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? ".wav" : base.substr(dot);
}

base::Status ensureMyVoiceDir() { return util::MkdirAll(voices::kVoiceDir, 0755); }

base::Status saveVoiceList(const std::vector<SavedVoice>& list) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const SavedVoice& voice : list) array.push_back(voice);
  return util::ReplaceFile(voices::kVoiceFile, array.dump(2), 0644);
}

base::Status ensureVoiceJSONFile() {
  if (util::CheckFileExists(voices::kVoiceFile)) return {};
  return saveVoiceList({});
}

base::Result<std::vector<SavedVoice>> readVoiceList() {
  if (auto made = ensureMyVoiceDir(); !made) return std::unexpected(made.error());
  if (auto file = ensureVoiceJSONFile(); !file) return std::unexpected(file.error());
  auto text = util::ReadFile(voices::kVoiceFile);
  if (!text) return std::unexpected(text.error());
  try {
    nlohmann::json list = nlohmann::json::parse(*text);
    if (list.is_null()) return std::vector<SavedVoice>();
    if (!list.is_array()) return base::Fail("{}: 音色列表不是JSON数组", voices::kVoiceFile);
    return list.get<std::vector<SavedVoice>>();
  } catch (const nlohmann::json::exception& error) {
    return base::Fail("{}: {}", voices::kVoiceFile, error.what());
  }
}

}  // namespace

void from_json(const nlohmann::json& j, SavedVoice& voice) {
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "音色记录不是JSON对象", &j);
  ReadKey(j, "id", voice.id);
  ReadKey(j, "name", voice.name);
  ReadKey(j, "file_name", voice.file_name);
  ReadKey(j, "file_path", voice.file_path);
  ReadKey(j, "create_at", voice.create_at);
}

namespace voices {

base::Result<SavedVoice> SaveVoice(const std::string& path, const std::string& name) {
  if (path.empty()) return base::Fail("源音频文件路径不能为空");
  if (name.empty()) return base::Fail("音色名称不能为空");
  if (auto made = ensureMyVoiceDir(); !made) return base::Fail("创建音色目录失败: {}", made.error().message);

  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  Fd in(::open(path.c_str(), O_RDONLY | base::sys::kOpenFlags));
  if (!in.ok()) return base::Fail("打开源文件失败: {}", base::PathError("open", path, errno).message);
  // Two saves in the same nanosecond take the next free number.
  std::string stamp, fileName, target;
  Fd out;
  for (;; ++nanos) {
    stamp = "voice_" + std::to_string(nanos);
    fileName = stamp + SampleExtension(path);
    target = base::Utf8Text((std::filesystem::path(kVoiceDir) / base::Utf8Path(fileName)).lexically_normal());
    out.Reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | base::sys::kOpenFlags, 0666));
    if (out.ok() || errno != EEXIST) break;
  }
  if (!out.ok()) return base::Fail("创建目标文件失败: {}", base::PathError("open", target, errno).message);
  if (auto copied = base::CopyBytes(in.get(), out.get(), path, target); !copied) {
    return base::Fail("复制文件失败: {}", copied.error().message);
  }
  in.Close();
  out.Close();

  std::lock_guard lock(libraryMutex);
  auto list = readVoiceList();
  if (!list) return base::Fail("读取音色列表失败: {}", list.error().message);

  SavedVoice voice;
  voice.id = stamp;
  voice.name = name;
  voice.file_name = fileName;
  voice.file_path = target;
  voice.create_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  list->push_back(voice);
  if (auto saved = saveVoiceList(*list); !saved) return base::Fail("保存音色列表失败: {}", saved.error().message);
  return voice;
}

base::Result<std::vector<SavedVoice>> GetSavedVoices() {
  std::lock_guard lock(libraryMutex);
  return readVoiceList();
}

base::Status DeleteSavedVoice(const std::string& id) {
  if (id.empty()) return base::Fail("音色ID不能为空");
  std::lock_guard lock(libraryMutex);
  auto list = readVoiceList();
  if (!list) return std::unexpected(list.error());

  std::vector<SavedVoice> kept;
  const SavedVoice* removed = nullptr;
  for (const SavedVoice& voice : *list) {
    if (voice.id == id) {
      removed = &voice;
    } else {
      kept.push_back(voice);
    }
  }
  if (!removed) return base::Fail("未找到指定音色");

  // A sample that is already gone is fine; another failure leaves the copy
  // behind but still drops the record.
  if (!removed->file_path.empty() && InLibrary(removed->file_path) && ::unlink(removed->file_path.c_str()) != 0 &&
      errno != ENOENT) {
    std::printf("删除音色文件失败: %s\n", base::PathError("remove", removed->file_path, errno).message.c_str());
    std::fflush(stdout);
  }
  return saveVoiceList(kept);
}

}  // namespace voices
}  // namespace core

namespace core {

base::Result<SavedVoice> Core::SaveVoice(const std::string& path, const std::string& name) {
  return voices::SaveVoice(path, name);
}

base::Result<std::vector<SavedVoice>> Core::GetSavedVoices() { return voices::GetSavedVoices(); }

base::Status Core::DeleteSavedVoice(const std::string& id) { return voices::DeleteSavedVoice(id); }

}  // namespace core
