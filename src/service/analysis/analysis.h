#pragma once
// What the local service learns about a material file: its length and
// picture size, whether it has sound, where the shots change, how loud each
// second is, and the dialogue lines of its subtitles. Everything comes from
// the real ffprobe and FFmpeg; nothing here touches the network or a store.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/base/result.h"

namespace localservice::analysis {

// One line of dialogue, in seconds of the source.
struct DialogueLine {
  double start = 0;
  double end = 0;
  std::string text;  // one line: inner line breaks joined by a blank

  friend bool operator==(const DialogueLine&, const DialogueLine&) = default;
};

// Where a film's burned-in subtitles sit: a band across the picture, its
// top and bottom as fractions of the height of a picture of the given size.
struct SubtitleBand {
  double top = 0;
  double bottom = 0;
  int64_t width = 0;
  int64_t height = 0;
  double confidence = 0;  // 0 to 1

  friend bool operator==(const SubtitleBand&, const SubtitleBand&) = default;
};

struct Analysis {
  double duration = 0;  // seconds
  int64_t width = 0;
  int64_t height = 0;
  bool hasAudio = false;
  // Shot boundaries in seconds, ascending, strictly inside (0, duration) and
  // at least a second apart. N boundaries make N + 1 shots.
  std::vector<double> cuts;
  // RMS level of the sound per whole second, in dBFS (element i covers
  // [i, i + 1)); silence reads -90. Empty when the file has no sound.
  std::vector<double> loudness;
  // Dialogue lines ordered by start, each with end > start.
  std::vector<DialogueLine> lines;
  // Where the lines came from: the subtitle file's path, "embedded" for a
  // subtitle stream of the file itself, "picture" for subtitles read from
  // the picture, or empty when there were none.
  std::string subtitleSource;
  // The band of subtitles burned into the picture, when the lines were read
  // from it.
  std::optional<SubtitleBand> band;
  // Things the user should know that did not stop the analysis (a subtitle
  // file that could not be read, a picture-only subtitle stream), in Chinese.
  std::vector<std::string> warnings;
};

// JSON keys: duration, width, height, hasaudio, cuts, loudness, lines (each
// start, end, text), subtitlesource, band (null or top, bottom, width,
// height, confidence), warnings. Reading is tolerant: a missing
// key keeps its zero value, so older stored analyses still load.
void to_json(nlohmann::json& json, const DialogueLine& line);
void from_json(const nlohmann::json& json, DialogueLine& line);
void to_json(nlohmann::json& json, const SubtitleBand& band);
void from_json(const nlohmann::json& json, SubtitleBand& band);
void to_json(nlohmann::json& json, const Analysis& analysis);
void from_json(const nlohmann::json& json, Analysis& analysis);

struct Options {
  double sceneThreshold = 0.3;  // FFmpeg's scene score above which a shot changes
  double minShotSeconds = 1.0;  // boundaries closer than this are merged
  bool readPicture = true;      // read burned-in subtitles where no text subtitles are found
};

// Analyses the file at `path`: one ffprobe run, one FFmpeg run for the shot
// boundaries, one for the loudness (when there is sound), one for an embedded
// subtitle stream when no subtitle file lies beside the source. Without
// text subtitles, the run for the shot boundaries also hands the lower half
// of the picture, four times a second, to the reading of burned-in
// subtitles, at low priority. A stop of `stop` kills the running tool and
// fails with "context canceled".
// Errors, in the user's words: "素材文件不存在: <path>", "无法读取素材文件: <cause>",
// "素材中没有视频画面", "素材时长无效", "分析镜头失败: <cause>". Sound that cannot
// be measured is a warning ("分析音量失败: <cause>"), not an error.
base::Result<Analysis> Analyse(const std::string& path, std::stop_token stop, const Options& options = {});

// The subtitle file beside a source with the same base name: "film.srt",
// "film.ass", "film.ssa" or "film.vtt" (any letter case) for "film.mp4", then
// one with a language tag such as "film.zh.srt". Empty when there is none.
std::string FindSidecarSubtitle(const std::string& videoPath);

enum class SubtitleFormat { kSrt, kAss, kVtt };

// The format named by a file's extension (.srt, .ass/.ssa, .vtt); kSrt for
// anything else.
SubtitleFormat FormatOfPath(std::string_view path);

// Reads subtitle text (UTF-8; a byte-order mark is dropped) into dialogue
// lines ordered by start. Styling tags are removed; cues without text or
// whose end is not after their start are left out. Text in no known layout
// gives an empty list, never an error.
std::vector<DialogueLine> ParseSubtitles(std::string_view text, SubtitleFormat format);

// Subtitle files are often saved in GB18030 (GBK) or UTF-16 on Chinese
// systems: this gives UTF-8 text for any of them, or an error when the bytes
// are in none of these encodings.
base::Result<std::string> SubtitleTextToUtf8(std::string_view bytes);

// A time text the pages read back: "HH:MM:SS.mmm" (hours as many digits as
// needed), rounded to the millisecond.
std::string FormatTimeText(double seconds);

// The dialogue lines as the material detail's `scripts`: a list of
// {start, end, text} with start and end as time texts.
nlohmann::json ScriptsJson(const std::vector<DialogueLine>& lines);

}  // namespace localservice::analysis
