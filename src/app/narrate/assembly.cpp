/*
 * Takes one narrated task from its source video to a finished video or an editor draft.
 * ClipNarrator wraps ProcessVideo and turns its result into the final report. ProcessVideo probes
 * the source, measures the speech, sets the clip ranges and writes the subtitle script, then
 * splits by target: a draft gets finished cuts and ExportDraft, anything else gets segment sounds
 * and Compound. The stages change one shared segment list in place, so their order matters.
 */
#include "app/narrate/assembly.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "app/clip/source_render.h"
#include "app/config/current.h"
#include "app/duration/probe.h"
#include "common/ffmpeg/local_input.h"
#include "app/narrate/audio_duration.h"
#include "app/narrate/draft_export.h"
#include "app/narrate/media_path.h"
#include "app/narrate/output_name.h"
#include "app/narrate/segment_clip.h"
#include "app/narrate/segment_request.h"
#include "app/narrate/subtitle_script.h"
#include "app/narrate/timing.h"
#include "common/platform/platform.h"
#include "app/types/json.h"
#include "common/contract/task_codes.h"
#include "common/util/files.h"
#include "common/util/json_fields.h"
#include "common/util/paths.h"
#include "common/util/removed_on_exit.h"

namespace narrate {

namespace {

// Floor for the task's volume, applied in ProcessVideo: 10 becomes 30, while 80 stays 80.
constexpr int kLowestVolume = 30;
// The task's choice for an overlong last shot: drop it (2 holds its last frame).
constexpr int kDropLastShot = 1;

void Report(const Reporter& report, int64_t id, const char* status, const std::string& message,
            const std::optional<std::string>& path = std::nullopt) {
  // Calling an empty std::function throws, so the test sits here and the stages can report without
  // one.
  if (report) report(id, status, message, path);
}

base::Result<std::string> ExportDraft(const types::ClipNarrate& bundle,
                                      const std::vector<types::NarrateSegment>& segments,
                                      const types::Subtitle& style, const std::string& script,
                                      const Reporter& report) {
  Report(report, bundle.Task.ID, contract::kStatusExportDraft, "导出剪映草稿中");
  std::string usedScript;
  // A missing script does not fail the export; usedScript then stays empty and the draft is made
  // without the file.
  if (!script.empty() && util::CheckFileExists(script)) {
    spdlog::info("使用生成的字幕文件: {}", script);
    usedScript = script;
  } else {
    spdlog::info("没有找到字幕文件或字幕为空");
  }
  auto draft = ExportJianYingDraft(bundle, segments, &style, usedScript);
  if (!draft) {
    spdlog::error("导出剪映草稿失败: {}", draft.error().message);
    return base::Fail(draft.error());
  }
  spdlog::info("剪映草稿已导出到: {}", *draft);
  return *draft;
}

// Timing drops shots that lie outside the source or whose speech no longer
// fits before its end; when that leaves none, the user needs to know why.
std::string NothingPlacedMessage(int lastHandle, double sourceSeconds) {
  std::string text = fmt::format("没有可剪辑的分镜：所有分镜都超出了原视频（{:.1f}秒）的范围，或解说语音在视频结尾处放不下", sourceSeconds);
  // Only a task set to drop its last shot is told of the other choice; one that already holds the
  // last frame gets the bare reason.
  if (lastHandle == kDropLastShot) text += "，可将“结尾分镜超长处理”改为“定格延长”后重新剪辑";
  return text;
}

}  // namespace

base::Status ClipNarrator(std::stop_token stop, types::ClipNarrate& bundle, const Reporter& report) {
  int64_t id = bundle.Task.ID;
  // The list handed over is the bundle's own, so segments dropped by the timing step are also gone
  // for callees that read them through the bundle.
  auto output = ProcessVideo(stop, bundle, bundle.Segment, report);
  if (!output) {
    // The stop token decides the reported text, so a user who stopped the task does not see the
    // error of whichever step was cut short. The caller still gets the original error.
    Report(report, id, contract::kStatusFail, stop.stop_requested() ? kTaskStopped : output.error().message);
    return base::Fail(output.error());
  }
  Report(report, id, contract::kStatusSuccess, "剪辑视频成功", *output);
  // The output is already finished here, so a notification that cannot be shown is logged and the
  // task still counts as a success.
  if (auto shown = platform::ShowNotification("Zentacut", "成功", fmt::format("任务:{},视频剪辑已完成", id)); !shown) {
    spdlog::warn("显示通知失败: {}", shown.error().message);
  }
  return {};
}

base::Result<std::string> ProcessVideo(std::stop_token stop, types::ClipNarrate& bundle,
                                       std::vector<types::NarrateSegment>& segments, const Reporter& report) {
  types::NarrateTask& task = bundle.Task;
  if (!task.Video || task.Video->Path.empty()) return base::Fail("视频不存在");
  if (auto checked = CheckMediaPath(task.Video->Path); !checked) {
    return base::Fail("读取视频失败 {}", checked.error().message);
  }

  auto videoInfo = duration::GetVideoInfo(task.Video->Path);
  if (!videoInfo) return base::Fail("读取视频失败 {}", videoInfo.error().message);
  // The probe fills only the source's size and duration; the requested size has to be added before
  // the subtitle and cutting stages receive videoInfo.
  videoInfo->TargetW = task.Width;
  videoInfo->TargetH = task.Height;

  if (auto measured = GetAudioDuration(segments); !measured) {
    return base::Fail("读取音频失败 {}", measured.error().message);
  }
  // Noted before timing shrinks the list. Afterwards an empty list could mean that none were given
  // or that all were dropped, and the message below fits only the second case.
  const bool hadSegments = !segments.empty();
  ParseStartAndEndTime(segments, task.LastHandle, videoInfo->D);
  if (hadSegments && segments.empty()) return base::Fail("{}", NothingPlacedMessage(task.LastHandle, videoInfo->D));
  Report(report, task.ID, contract::kStatusEditing, "剪辑分镜中");

  auto style = util::Decode<types::Subtitle>(task.Subtitle);
  if (!style) return base::Fail("解析字幕失败 {}", style.error().message);
  // Runs after the ranges are set and before the split by target, because both the draft and the
  // rendered video take this script.
  auto script = GenSubTitle(bundle, segments, *style, *videoInfo);
  if (!script) return base::Fail("生成字幕失败 {}", script.error().message);

  // Written back into the task, so the later stages that read the bundle see the raised value.
  task.Volume = std::max(task.Volume, kLowestVolume);
  // The settings are read once, so a change made while the task runs cannot give its segments
  // different encoders.
  const clip::CutEncoding encoding = clip::FinalCut(config::VideoEncoder(*config::Current()));
  if (task.Target == contract::kTargetDraft) {
    // The draft's cuts are its results: each is a finished clip.
    if (auto cut = ProcessSegment(stop, bundle, segments, *style, *videoInfo, encoding); !cut) {
      return base::Fail(cut.error());
    }
    Report(report, task.ID, contract::kStatusCompound, "合成视频中");
    return ExportDraft(bundle, segments, *style, *script, report);
  }
  // Pictures are left to Compound, which takes them from the source. A narrated segment's sound
  // waits in its TempPath until then.
  if (auto laid = LaySegmentSounds(stop, bundle, segments, *style, *videoInfo); !laid) {
    return base::Fail(laid.error());
  }
  Report(report, task.ID, contract::kStatusCompound, "合成视频中");
  return Compound(stop, bundle, segments, *style, *videoInfo, *script, encoding);
}

base::Result<std::string> Compound(std::stop_token stop, const types::ClipNarrate& bundle,
                                   const std::vector<types::NarrateSegment>& segments,
                                   const types::Subtitle& style, const duration::VideoInfo& videoInfo,
                                   const std::string& script, const clip::CutEncoding& encoding) {
  const types::NarrateTask& task = bundle.Task;
  // Holds positions, not copies, because the last-segment test below compares against the whole
  // list.
  std::vector<std::size_t> kept;
  bool needsSourceSound = false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const types::NarrateSegment& segment = segments[i];
    // Both ends at 0 mark a segment without a clip range; it is not rendered.
    if (segment.ClipStart == 0 && segment.ClipEnd == 0) continue;
    kept.push_back(i);
    // Such a segment has to take its sound from the source. If there is none, the audio probe
    // below is skipped altogether.
    if (segment.OST == 1 || segment.TempPath.empty()) needsSourceSound = true;
  }
  if (kept.empty() || !task.Video) return base::Fail("分镜不存在");

  std::vector<std::string> consumed;
  for (std::size_t i : kept) {
    if (!segments[i].TempPath.empty()) consumed.push_back(segments[i].TempPath);
  }
  if (!script.empty()) consumed.push_back(script);
  // Must outlive the render, which reads these files. From here on every return removes them,
  // including failures to name or reserve the output.
  util::RemovedOnExit cleanUp(std::move(consumed));

  const bool sourceHasSound = needsSourceSound && duration::HasAudioStream(task.Video->Path);
  std::vector<clip::SourceSegment> planned;
  for (std::size_t i : kept) {
    planned.push_back(PlanSourceSegment(task, segments[i], style, videoInfo, i + 1 == segments.size(), sourceHasSound));
  }

  auto name = GenerateOutputFileName(bundle);
  if (!name) return base::Fail(name.error());
  auto output = util::GetOutputDir(util::kOutputDir, "", *name);
  if (!output) return base::Fail(output.error());

  const std::string& bgm = task.Bgm;
  std::optional<std::string> music;
  // Music that fails the path check is left out and the video is rendered without it; it does not
  // fail the task.
  if (!bgm.empty() && CheckMediaPath(bgm)) music = ffmpeg::LocalInput(bgm);
  // Only the burning-in is switched off: the script is already on the clean-up list and is removed
  // all the same.
  std::string burned = style.Position == "nosubtitle" ? std::string() : script;

  auto joined = clip::RenderFromSource(stop, planned, *output, music, task.BgmVolume, burned, encoding);
  if (!joined) {
    // A reservation that the tool never wrote to is no output; a partly
    // written one stays for the user to judge.
    std::error_code ignored;
    const std::filesystem::path reserved = base::Utf8Path(*output);
    // If the size cannot be read, file_size gives the largest possible value, not 0, so a file
    // that is absent or unreadable is not taken for an empty reservation.
    if (std::filesystem::file_size(reserved, ignored) == 0) std::filesystem::remove(reserved, ignored);
    return base::Fail(joined.error());
  }
  return *output;
}

}  // namespace narrate
