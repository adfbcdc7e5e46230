// One narration run on a queue worker: fetch the bundle, check the user,
// make the speech when asked, hand over to assembly; stop checks between
// the steps and status reports to the service.

#include <exception>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "app/api/user.h"
#include "app/task/narrate_callback.h"
#include "app/narrate/assembly.h"
#include "app/task/driver.h"
#include "common/contract/task_codes.h"
#include "app/voice/voice.h"

namespace task {

namespace {

constexpr const char* kReportRefused = "反馈视频剪辑状态失败,请检查网络";

// The failure a stop check gives.
base::Status StopCheck(std::stop_token stop) {
  if (stop.stop_requested()) return base::Fail(base::ErrorKind::kCanceled, "任务已取消: {}", base::kCanceledText);
  return {};
}

// A progress report; one the service refuses is shown to the user and the run goes on.
void ReportProgress(const Services& services, int64_t id, const char* status, const char* message) {
  if (!services.httpApi->UpdateNarrateTaskStatus(id, status, message, std::nullopt)) {
    services.events->MsgEvent(kReportRefused);
  }
}

base::Result<api::UserInfo> FetchUser(api::HttpApi& httpApi) {
  auto envelope = httpApi.XTPOST("/aigc/user/info", nullptr);
  if (!envelope) return base::Fail("解析用户信息失败");
  api::UserInfo user;
  if (auto parsed = api::ParseResponse(user, envelope); !parsed) {
    return base::Fail("解析用户信息失败: {}", parsed.error().message);
  }
  return user;
}

// A failure that escaped the run: reported, never shown.
void ReportEscaped(const Services& services, int64_t id, const std::string& what) {
  spdlog::error("处理解说任务[{}]时发生panic: {}", id, what);
  auto reported = services.httpApi->UpdateNarrateTaskStatus(id, contract::kStatusFail,
                                                            "处理任务时发生错误: " + what, std::nullopt);
  if (!reported) spdlog::error("更新任务状态失败: {}", reported.error().message);
}

// A failure before assembly: shown to the user and reported as "FAIL".
void ReportFailure(const Services& services, int64_t id, const base::Error& error) {
  services.events->MsgEvent(error.message);
  auto reported = services.httpApi->UpdateNarrateTaskStatus(id, contract::kStatusFail, error.message, std::nullopt);
  if (!reported) {
    spdlog::error("提交失败: {}", error.message);
    services.events->MsgEvent(kReportRefused);
  }
}

}  // namespace

// A token that is already stopped when the task starts means a stop request
// came while the task was waiting: the queue marks such a task instead of
// dropping it. That stop is reported like any other, by the first stop check
// of DoNarrate ("FAIL", "任务已取消: context canceled", shown to the user),
// so the service learns that the task ended. The queue hands out no token
// that is stopped for any other reason, so there is no silent early return.
void Driver::processNarrateTask(std::stop_token stop, const task::Task& task) {
  const Services& services = services_;
  base::Status outcome;
  try {
    outcome = DoNarrate(services, stop, task.ID, task.Speek);
  } catch (const std::exception& failure) {
    ReportEscaped(services, task.ID, failure.what());
    return;
  } catch (...) {
    ReportEscaped(services, task.ID, "未知异常");
    return;
  }
  if (!outcome) ReportFailure(services, task.ID, outcome.error());
}

base::Status DoNarrate(const Services& services, std::stop_token stop, int64_t id, bool speek) {
  if (auto stopped = StopCheck(stop); !stopped) return stopped;

  auto bundle = services.httpApi->GetNarrateTask(id);
  if (!bundle) return base::Fail("获取剪辑任务失败: {}", bundle.error().message);
  if (bundle->Segment.empty()) return base::Fail("剪辑失败: 请先生成分镜");
  // Sent whether or not the speech is made in this run.
  ReportProgress(services, id, contract::kStatusClip, "合成语音中");
  if (auto stopped = StopCheck(stop); !stopped) return stopped;

  auto user = FetchUser(*services.httpApi);
  if (!user) return base::Fail(user.error());
  if (auto stopped = StopCheck(stop); !stopped) return stopped;

  if (speek) {
    auto spoken = voice::Compound(stop, *services.httpApi, &*user, *bundle);
    if (!spoken) return base::Fail("合成语音失败: {}", spoken.error().message);
    ReportProgress(services, id, contract::kStatusVoiced, "合成语音完成");
  }
  if (auto stopped = StopCheck(stop); !stopped) return stopped;

  ReportProgress(services, id, contract::kStatusClip, "开始剪辑");
  // Assembly reports its stages and its outcome through the relay itself.
  narrate::Reporter relay = [&services](int64_t taskId, const std::string& status, const std::string& message,
                                        const std::optional<std::string>& path) {
    task::NarrateCallback(*services.httpApi, *services.events, taskId, status, message, path);
  };
  (void)narrate::ClipNarrator(stop, *bundle, relay);
  return {};
}

}  // namespace task
