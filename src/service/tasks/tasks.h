#pragma once
// Narration tasks and their segments. A new task is written in the
// background ("GENING", then "GENOK" with its segments, or "FAIL" with the
// reason); target 2 stops there for the shot editor, the others are sent to
// the user's application as "clipTask". The application reports its stages
// back; every change is pushed as "changeNarrateTask". Every query is scoped
// to the calling user.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/jobs/jobs.h"
#include "service/materials/materials.h"
#include "service/push/hub.h"
#include "service/speech/speech.h"
#include "service/store/store.h"
#include "common/base/result.h"

namespace localservice::tasks {

struct TaskQuery {
  std::string status;   // empty: any
  int64_t videoid = 0;  // 0: any material
  int64_t offset = 0;
  int64_t size = 10;
};

struct SegmentEdit {
  int64_t id = 0;
  double start = 0;
  double end = 0;
  std::string narration;
  std::string speechdir;
  int ost = 0;
};

// What the speech of one segment needs.
struct SegmentSpeech {
  std::string text;
  nlohmann::json task;  // the task's stored parameters
};

class Tasks {
 public:
  Tasks(store::Store& store, push::Hub& hub, jobs::Jobs& writing, materials::Materials& materials);

  // A new task (no id in `params`) or an edit of the task named by its id.
  base::Result<int64_t> Save(int64_t user, const nlohmann::json& params);
  // The bundle the application renders from: {task, segment, voice}.
  base::Result<nlohmann::json> Bundle(int64_t user, int64_t id);
  // The task with its parameters, for the task dialog.
  base::Result<nlohmann::json> ForEditing(int64_t user, int64_t id);
  base::Result<std::pair<nlohmann::json, int64_t>> List(int64_t user, const TaskQuery& query);
  base::Status PushStatus(int64_t user, int64_t id, const std::string& status, const std::string& message,
                          const std::string& path);
  base::Status UpdateVoicePaths(int64_t user, int64_t id, const std::vector<std::pair<int64_t, std::string>>& paths);
  // Returns the message for the user.
  base::Result<std::string> Stop(int64_t user, int64_t id);
  base::Result<std::string> Reclip(int64_t user, int64_t id, int kind);
  base::Status Delete(int64_t user, int64_t id);
  base::Result<int64_t> ClippingCount(int64_t user);
  base::Result<int64_t> StartAllClipping(int64_t user);

  base::Result<nlohmann::json> Segments(int64_t user, int64_t taskId);
  base::Status UpdateSegment(int64_t user, const SegmentEdit& edit);
  base::Status DeleteSegment(int64_t user, int64_t id);
  base::Result<int64_t> AddSegment(int64_t user, int64_t taskId);
  base::Status SortSegments(int64_t user, int64_t taskId, const std::vector<std::pair<int64_t, int64_t>>& order);
  base::Result<SegmentSpeech> SpeechOf(int64_t user, int64_t segmentId);

  // Tasks caught writing by a stop of the service are marked failed.
  base::Status RecoverAfterRestart();
  // The installed voices, read once.
  base::Result<std::vector<speech::Voice>> Voices();
  std::string DataDir() const { return store_.DataDir(); }

 private:
  void StartWriting(int64_t user, int64_t id, bool clipAfter);
  void Write(int64_t user, int64_t id, bool clipAfter, std::stop_token stop);
  // Sends the task to the least busy application, or leaves it waiting.
  void Dispatch(int64_t user, int64_t id, bool speek);
  [[nodiscard]] base::Status SetStatus(int64_t user, int64_t id, const std::string& status, const std::string& message,
                         std::optional<int> clipSpeek, std::optional<std::string> path = std::nullopt);
  // SetStatus where no one waits for the answer: a failure is logged.
  void SetStatusOrLog(int64_t user, int64_t id, const std::string& status, const std::string& message,
                      std::optional<int> clipSpeek);
  void PushChange(int64_t user, int64_t id);

  store::Store& store_;
  push::Hub& hub_;
  jobs::Jobs& writing_;
  materials::Materials& materials_;
  std::mutex voicesMutex_;  // guards voices_
  std::optional<std::vector<speech::Voice>> voices_;
};

// The status words a task may be reported with.
bool IsStatusWord(const std::string& status);

}  // namespace localservice::tasks
