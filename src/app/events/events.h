#pragma once
// Named events from the backend to the page (and to backend listeners).
// Emitting never fails; before the window exists there is nowhere to deliver.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {
class Context;
}

namespace events {

// How far a submission has come, carried beside the stage's message while
// it runs. stage: "sound", "picture", "upload" or "submit"; index and count:
// the piece or file being worked on (from 1) and how many there are; left:
// seconds left, once they can be estimated.
struct Progress {
  double percent = 0;
  std::string stage;
  int index = 0;
  int count = 0;
  std::optional<int64_t> left;
};
void to_json(nlohmann::json& j, const Progress& p);

// Progress of a source submission ("parseVideo"). `progress` is written only
// when present, so a reader of the three fields sees no difference.
struct E {
  int64_t id = 0;
  int status = 0;
  std::string msg;
  std::optional<Progress> progress;
};
void to_json(nlohmann::json& j, const E& e);

// The end of a video merge ("mergeVideo").
struct MergeVideoEvent {
  int status = 0;
  std::string msg;
};
void to_json(nlohmann::json& j, const MergeVideoEvent& e);

class Events {
 public:
  void Start(shell::Context* context) { context_.store(context); }

  void MsgEvent(const std::string& text);
  void ParseVideoEvent(int64_t id, int status, const std::string& message);
  // An in-progress "parseVideo" (status 1) with the current stage's message
  // and the progress figures.
  void ParseVideoProgress(int64_t id, const std::string& message, const Progress& progress);
  void MergeVideoEvent(int status, const std::string& message);

 private:
  void Emit(const std::string& name, const nlohmann::json& data);

  std::atomic<shell::Context*> context_{nullptr};
};

}  // namespace events
