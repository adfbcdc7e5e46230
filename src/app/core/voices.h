#pragma once
// The local library of voice samples: ./assets/my/voices.json and the sample
// copies beside it. The file is read and rewritten whole on every change.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace core {

// One saved sample. JSON keys in this order: id, name, file_name,
// file_path, create_at.
struct SavedVoice {
  std::string id;         // "voice_" + Unix nanoseconds at saving
  std::string name;       // the name the user gave
  std::string file_name;  // "voice_" + the same number + the source's extension
  std::string file_path;  // the library folder joined with file_name
  int64_t create_at = 0;  // Unix seconds
};

template <class Json>
void to_json(Json& j, const SavedVoice& voice) {
  j = Json::object();
  j["id"] = voice.id;
  j["name"] = voice.name;
  j["file_name"] = voice.file_name;
  j["file_path"] = voice.file_path;
  j["create_at"] = voice.create_at;
}

void from_json(const nlohmann::json& j, SavedVoice& voice);

namespace voices {

// The library folder and file, relative to the working folder.
inline constexpr const char* kVoiceDir = "assets/my";
inline constexpr const char* kVoiceFile = "assets/my/voices.json";

// Copies the sample at `path` into the library under a new name and appends
// its record.
base::Result<SavedVoice> SaveVoice(const std::string& path, const std::string& name);

// Every record in file order; creates an empty library when there is none.
base::Result<std::vector<SavedVoice>> GetSavedVoices();

// Removes every record with the id and the sample file of the last of them.
base::Status DeleteSavedVoice(const std::string& id);

}  // namespace voices
}  // namespace core
