#pragma once
// The editor draft: a project for JianYing holding the source video, the
// segments' speech, optional background music and subtitles, and a video and
// an audio track that place them on a timeline. Timeline figures are whole
// milliseconds; the source material's duration is whole seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/types/records.h"

namespace narrate {

struct JYVideo {
  std::string ID;
  std::string Name;
  std::string Path;
  int64_t Duration = 0;  // seconds
  int Width = 0;
  int Height = 0;
  std::string Type;
};

struct JYAudio {
  std::string ID;
  std::string Name;
  std::string Path;
  int64_t Duration = 0;
  std::string Type;
};

struct JYSubtitle {
  std::string ID;
  std::string Text;
  int64_t Duration = 0;
  int64_t Start = 0;
};

struct JYMaterials {
  std::optional<JYVideo> Video;
  std::vector<JYAudio> Audios;
  std::vector<JYSubtitle> Subtitles;
};

struct JYVideoSegment {
  std::string MaterialID;
  int64_t Start = 0;
  int64_t Duration = 0;
  int64_t InPoint = 0;
  int64_t OutPoint = 0;
};

struct JYAudioSegment {
  std::string MaterialID;
  int64_t Start = 0;
  int64_t Duration = 0;
  int64_t InPoint = 0;
  int64_t OutPoint = 0;
  int Volume = 0;
};

struct JYTracks {
  std::vector<JYVideoSegment> VideoTrack;
  std::vector<JYAudioSegment> AudioTrack;
};

struct JianYingDraft {
  std::string Name;
  std::string Version;
  int64_t CreateTime = 0;  // seconds since 1970-01-01 UTC
  std::string CanvasRatio;
  int CanvasWidth = 0;
  int CanvasHeight = 0;
  JYMaterials Materials;
  JYTracks Tracks;
};

// What the draft is built from, with the outside facts already looked up.
struct DraftInputs {
  const types::NarrateTask* task = nullptr;
  const std::vector<types::NarrateSegment>* segments = nullptr;  // the kept segments
  bool hasStyle = false;                     // a subtitle style is given
  std::optional<double> sourceDuration;      // seconds; present when the task has a source path
  bool bgmExists = false;                    // the task's Bgm names an existing file
  std::string script;                        // absolute path of an existing subtitle script, or empty
  int64_t createTime = 0;
};

// Fills the draft from the task and its kept segments.
JianYingDraft BuildJianYingDraft(const DraftInputs& in);

// The draft as XML text.
std::string EncodeDraft(const JianYingDraft& draft);

// The last element of a path: the part after the last "/", trailing "/"
// ignored; "/" alone stays "/".
std::string LastPathElement(const std::string& path);

}  // namespace narrate
