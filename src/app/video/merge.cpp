/*
 * Joins videos by trying strategies from cheap to costly. MergeVideos compares the inputs and,
 * where they allow it, runs a concat-list merge whose output is then checked against them; if that
 * does not hold, it falls through to a full re-encode through a filter graph, where the run's own
 * status decides. Building a command is kept apart from running it. Once the start event is out,
 * each return from MergeVideos has been preceded by a 3 or a -1 event.
 */
#include "app/video/merge.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "app/duration/probe.h"
#include "common/ffmpeg/concat.h"
#include "common/ffmpeg/numbers.h"
#include "common/ffmpeg/tools.h"
#include "common/util/files.h"
#include "common/util/paths.h"
#include "app/video/compare.h"

namespace video {

namespace {

constexpr const char* kTooFew = "至少需要2个视频文件才能合并";

// Writes a fresh concat list into "temp"; the list is left there.
base::Result<std::string> WriteConcatList(const std::vector<std::string>& paths) {
  auto folder = util::GetOutputDir(util::kTempDir, "", "");
  if (!folder) return base::Fail("创建临时目录失败: {}", folder.error().message);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // The time stamp gives merges started at different moments separate lists, so one does not
  // overwrite the list another is still reading.
  std::string listFile = *folder + "/" + fmt::format("concat_list_{}.txt", nanos);
  if (auto written = ffmpeg::WriteConcatList(listFile, paths); !written) {
    return base::Fail("创建合并列表文件失败: {}", written.error().message);
  }
  return listFile;
}

base::Status RunMerge(const ffmpeg::Ffmpeg& command) {
  if (auto run = command.Run(); !run) return base::Fail("视频合并失败: {}", run.error().message);
  return {};
}

// The error code overload does not throw when the deletion fails, so a file that cannot be removed
// does not keep the next strategy from running.
void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(base::Utf8Path(path), ignored);
}

// Runs a cheap strategy and checks its output. Gives true when the merge is
// done; false to go on with the next strategy (a failed validation's output is
// deleted and `invalidNote` sent first).
bool TryCheapStrategy(base::Status (*strategy)(const std::vector<std::string>&, const std::string&),
                      const std::vector<std::string>& paths, const std::string& output, const MergeEventSink& events,
                      const char* invalidNote) {
  if (auto run = strategy(paths, output); !run) {
    spdlog::info("{}", run.error().message);
    return false;
  }
  // A clean exit does not prove a copied merge good: ffmpeg can join streams that do not fit
  // together and still report success. The output therefore has to pass the check before the done
  // event is sent.
  auto valid = ValidateMergedVideo(output, paths);
  if (valid) {
    events(3, "合并视频成功！");
    return true;
  }
  spdlog::info("{}", valid.error().message);
  events(2, invalidNote);
  RemoveQuietly(output);
  return false;
}

}  // namespace

// The tolerance scales with the expected length and includes its ends: 200 s accepts 198 to 202 s,
// while an expected 0 accepts only 0.
bool MergedDurationMatches(double actual, double expected) { return std::fabs(actual - expected) <= 0.01 * expected; }

// Packets are copied without decoding, so this suits only inputs whose streams share their codecs
// and parameters.
ffmpeg::Ffmpeg ConcatCommand(const std::string& listFile, const std::string& output) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddConcatFile(listFile).AddCV("copy").AddCA("copy").AddOutput(output);
  return command;
}

// The picture is still copied, so the inputs have to agree in it. Only the sound may differ,
// because it is decoded and written anew in one format.
ffmpeg::Ffmpeg AudioReEncodeCommand(const std::string& listFile, const std::string& output) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddConcatFile(listFile).AddCV("copy").AddCA("aac").AddAr(44100).AddAc(2).AddBa("128k").AddOutput(output);
  return command;
}

// When some inputs have audio and others not, each silent input gets a
// silence of its own length in the graph, so every sound stays under its own
// picture. The concat filter also pads a segment's shorter audio to its video.
ffmpeg::Ffmpeg ReEncodeCommand(const std::vector<ReEncodeInput>& inputs, int64_t width, int64_t height,
                               const std::string& encoder, const std::string& output) {
  // The concat filter needs the same streams from each segment, so a single input with sound means
  // that all of them must supply some.
  bool withAudio = false;
  for (const ReEncodeInput& input : inputs) withAudio = withAudio || input.hasAudio;

  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  std::string graph;
  for (size_t i = 0; i < inputs.size(); ++i) {
    command.AddInput(inputs[i].path);
    // The picture is shrunk or enlarged until it fits the frame with its proportions kept, then
    // centred on bars. For a 1920x1080 frame, a 640x480 input becomes 1440x1080 with (1920 - 1440)
    // / 2 = 240 pixels of bar on each side.
    graph += fmt::format("[{}:v]scale=w={}:h={}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/2[v{}];",
                         i, width, height, width, height, i);
  }
  if (withAudio) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (inputs[i].hasAudio) continue;
      // anullsrc never ends by itself, so atrim has to cut it to the input's length. The label
      // carries the input's index, not a running count, so that the loop below can find it.
      graph += fmt::format("anullsrc=channel_layout=stereo:sample_rate=44100,atrim=duration={}[s{}];",
                           ffmpeg::ShortestDecimal(inputs[i].seconds), i);
    }
  }
  // concat reads its pads segment by segment, video before audio, so the order of the labels
  // matters. With two inputs of which the second is silent, this part ends as
  // "[v0][0:a][v1][s1]concat=n=2:v=1:a=1[outv][outa]".
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!withAudio) {
      graph += fmt::format("[v{}]", i);
    } else if (inputs[i].hasAudio) {
      graph += fmt::format("[v{}][{}:a]", i, i);
    } else {
      graph += fmt::format("[v{}][s{}]", i, i);
    }
  }
  if (withAudio) {
    graph += fmt::format("concat=n={}:v=1:a=1[outv][outa]", inputs.size());
  } else {
    graph += fmt::format("concat=n={}:v=1:a=0[outv]", inputs.size());
  }
  command.AddFilter(graph).AddMap("[outv]");
  // The graph defines [outa] only when there is sound; mapping it otherwise would make ffmpeg
  // fail.
  if (withAudio) command.AddMap("[outa]");
  // Inputs may differ in frame rate, so the output is set to a single one.
  command.AddCV(encoder).AddPreset("medium").AddCrf(18).AddR(30);
  if (withAudio) command.AddCA("aac").AddBa("128k").AddAr(44100).AddAc(2);
  command.AddOutput(output);
  return command;
}

base::Result<std::pair<int64_t, int64_t>> GetVideoResolution(const std::string& path) {
  auto info = duration::GetVideoInfo(path);
  if (!info) return std::unexpected(info.error());
  return std::make_pair(info->W, info->H);
}

base::Status MergeVideosByConcat(const std::vector<std::string>& paths, const std::string& output) {
  auto list = WriteConcatList(paths);
  if (!list) return std::unexpected(list.error());
  return RunMerge(ConcatCommand(*list, output));
}

base::Status MergeVideosByAudioReEncode(const std::vector<std::string>& paths, const std::string& output) {
  auto list = WriteConcatList(paths);
  if (!list) return std::unexpected(list.error());
  return RunMerge(AudioReEncodeCommand(*list, output));
}

base::Status MergeVideosByReEncode(const std::vector<std::string>& paths, const std::string& output,
                                   const std::string& encoder) {
  // Reading paths[0] requires a list that is not empty; MergeVideos ensures this by refusing fewer
  // than two paths.
  auto size = GetVideoResolution(paths[0]);
  if (!size) return base::Fail("获取视频分辨率失败: {}", size.error().message);

  std::vector<ReEncodeInput> inputs;
  bool anyAudio = false;
  for (const std::string& path : paths) {
    inputs.push_back({path, duration::HasAudioStream(path), 0});
    anyAudio = anyAudio || inputs.back().hasAudio;
  }
  // Lengths are needed only to size the silences. When no input has sound the graph holds none, so
  // no length is probed and a failing probe cannot stop the merge.
  if (anyAudio) {
    for (ReEncodeInput& input : inputs) {
      if (input.hasAudio) continue;
      auto seconds = duration::GetVideoDuration(input.path);
      if (!seconds) return base::Fail("视频合并失败: {}", seconds.error().message);
      input.seconds = *seconds;
    }
  }
  return RunMerge(ReEncodeCommand(inputs, size->first, size->second, encoder, output));
}

base::Status ValidateMergedVideo(const std::string& output, const std::vector<std::string>& inputs) {
  auto info = duration::GetVideoInfo(output);
  if (!info) return base::Fail("无法读取合并后的视频: {}", info.error().message);
  spdlog::info("{}", nlohmann::json(*info).dump());

  // The inputs are probed for their own lengths: 30 s and 45.5 s give 75.5 s, so an output from
  // 74.745 to 76.255 s is accepted.
  double expected = 0;
  for (const std::string& input : inputs) {
    auto seconds = duration::GetVideoDuration(input);
    if (!seconds) return base::Fail("无法读取输入视频時長: {}", seconds.error().message);
    expected += *seconds;
  }
  if (!MergedDurationMatches(info->D, expected)) {
    return base::Fail("合并后视频时長不符: 上步预计={:.2f}秒, 实际={:.2f}秒, 误差={:.2f}秒", expected, info->D,
                      std::fabs(info->D - expected));
  }

  auto media = duration::GetVideoMediaInfo(output);
  if (!media) return base::Fail("无法读取合并后视频信息: {}", media.error().message);
  spdlog::info("{}", nlohmann::json(*media).dump());
  // A file holding only sound could pass the length check, so the video stream is tested
  // separately.
  if (media->VideoCodec.empty()) return base::Fail("合并后视频缺少有效的视频流");
  if (media->Width <= 0 || media->Height <= 0) {
    return base::Fail("合并后视频分辨率不有效: {}x{}", media->Width, media->Height);
  }
  spdlog::info("[ValidateMergedVideo] 合并后视频验证成功 - 时長:{:.2f}秒 分辨率:{}x{} 帧率:{:.2f} 视频编码:{}", info->D,
               media->Width, media->Height, media->FrameRate, media->VideoCodec);
  return {};
}

base::Status MergeVideos(const std::vector<std::string>& paths, const std::string& output, const std::string& encoder,
                         const MergeEventSink& events) {
  // Refused before the first event, so the sink hears nothing of this case.
  if (paths.size() < 2) return base::Fail(kTooFew);
  events(0, fmt::format("开始合并 {} 个视频文件", paths.size()));

  auto compared = CompareVideosInfo(paths);
  if (!compared) {
    events(-1, "检测视频信息失败");
    return base::Fail("检测视频信息失败: {}", compared.error().message);
  }

  // These are separate tests rather than an else chain, so that a cheap strategy that did not work
  // out falls through to the full re-encode below.
  if (compared->AllMatch) {
    events(2, "检测到所有视频参数一致，使用快速合并方式");
    // On true the done event has already been sent, so nothing more is reported here.
    if (TryCheapStrategy(MergeVideosByConcat, paths, output, events, "快速合并失败，进行重新编码合并")) return {};
  }
  if (compared->OnlyAudioDiff) {
    events(2, "检测到仅音频参数不一致，使用音频重编码方式合并");
    if (TryCheapStrategy(MergeVideosByAudioReEncode, paths, output, events,
                         "仅编码音频合并失败，进行重新完整编码合并")) {
      return {};
    }
  }

  events(2, "检测到视频不一致，使用完整重编码方式合并");
  // Reached when the inputs differ in more than sound, and also after a cheap strategy was given
  // up.
  if (auto run = MergeVideosByReEncode(paths, output, encoder); !run) {
    events(-1, run.error().message);
    return run;
  }
  events(3, "合并完成！使用完整重编码方式");
  return {};
}

}  // namespace video
