/*
 * Carries a narration task from its saved parameters to script segments and on to the clipping
 * program, with its state in the tasks and segments tables. Save inserts a row and starts a
 * background job; Write stores the segments and may pass the task to Dispatch, which offers it to
 * the hub. Later progress enters through PushStatus, and PushChange sends the stored state to the
 * user. Store::Run holds a mutex that is not recursive, so methods here call the hub, the jobs or
 * another Run only after a Run has returned.
 */
#include "service/tasks/tasks.h"

#include <SQLiteCpp/VariadicBind.h>
#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/contract/task_codes.h"
#include "service/tasks/models.h"
#include "service/writers/writers.h"

namespace localservice::tasks {

namespace {

// PushStatus accepts only these words; a status that is added to the contract but not here is
// refused as incorrect.
const std::set<std::string> kStatusWords = {
    contract::kStatusNew,      contract::kStatusWriting,  contract::kStatusWritten,      contract::kStatusClip,
    contract::kStatusVoiced,   contract::kStatusEditing,  contract::kStatusCompound,     contract::kStatusExportDraft,
    contract::kStatusSuccess,  contract::kStatusFail};
// Statuses of a task that is being written or cut.
const std::set<std::string> kBusy = {contract::kStatusWriting,  contract::kStatusClip,     contract::kStatusVoiced,
                                     contract::kStatusEditing,  contract::kStatusCompound, contract::kStatusExportDraft};

// Kept as text because the task record carries subtitle and voicedeploy as JSON inside a string.
// JsonText returns these defaults when a task has no usable value of its own.
constexpr const char* kDefaultSubtitle =
    R"({"font":"","fontname":"","fontsize":60,"position":"lower","positionY":10,"color":"#ffffff","stroke_color":"#000000","stroke_width":2,"bg_color":null,"blur":0,"blurtop":0,"blurheight":0,"text":[]})";
constexpr const char* kDefaultVoiceDeploy =
    R"({"clone_name":"","name":"","spk_audio":"","emo_audio":"","voicerate":1.1,"volume":100,"speed":"high","pitch":"moderate","emotion":""})";

// The parameters a task keeps: what the dialog sent, without what the
// service owns.
nlohmann::json StoredParams(const nlohmann::json& body) {
  // Works on a copy: Save still needs the id in the original body to tell an edit from a new task.
  nlohmann::json params = body;
  for (const char* owned : {"id", "userid", "status", "message", "path", "created_at", "video"}) params.erase(owned);
  return params;
}

// A JSON text field: texts stay, objects and lists are written out, anything
// else takes the fallback.
std::string JsonText(const nlohmann::json& params, const char* key, const char* fallback) {
  auto found = params.find(key);
  if (found == params.end() || found->is_null()) return fallback;
  if (found->is_string()) {
    const auto& text = found->get_ref<const std::string&>();
    // A text counts only if it parses as JSON: "" and "abc" give the fallback, while "[]" is
    // returned unchanged.
    return nlohmann::json::parse(text, nullptr, false).is_discarded() ? fallback : text;
  }
  return found->dump();
}

// A number field of the parameters, or the fallback when it is missing or
// not a number.
double Number(const nlohmann::json& params, const char* key, double fallback) {
  auto found = params.find(key);
  // A number sent as text, such as "60", counts as not a number and gives the fallback.
  return found != params.end() && found->is_number() ? found->get<double>() : fallback;
}

// One row of tasks in memory. It leaves out the user id, which callers already hold and pass along
// beside it.
struct TaskRow {
  int64_t id = 0;
  int64_t videoid = 0;
  std::string status;
  std::string message;
  std::string path;
  int target = contract::kTargetVideo;
  int plan = contract::kPlanNarrationOnly;
  nlohmann::json params;
  std::string createdAt;
  // -1 when the task is not waiting to be clipped, 0 when it waits without speech, 1 when it waits
  // with speech.
  int clipSpeek = -1;
};

// ReadTask reads these by position, so a column added or moved here must change there too. The
// prefix obliges each query that uses the list to alias tasks as t.
constexpr const char* kTaskColumns =
    "t.id, t.videoid, t.status, t.message, t.path, t.target, t.plan, t.params, t.created_at, t.clip_speek";

TaskRow ReadTask(SQLite::Statement& row) {
  TaskRow task;
  task.id = row.getColumn(0).getInt64();
  task.videoid = row.getColumn(1).getInt64();
  task.status = row.getColumn(2).getString();
  task.message = row.getColumn(3).getString();
  task.path = row.getColumn(4).getString();
  task.target = row.getColumn(5).getInt();
  task.plan = row.getColumn(6).getInt();
  task.params = nlohmann::json::parse(row.getColumn(7).getString(), nullptr, false);
  // Text that does not parse comes back as a discarded value, which is not an object either, so
  // both cases become {} and the key lookups that follow stay valid.
  if (!task.params.is_object()) task.params = nlohmann::json::object();
  task.createdAt = row.getColumn(8).getString();
  task.clipSpeek = row.getColumn(9).getInt();
  return task;
}

// Filters on the user as well as the id, so another user's task gives the same error as one that
// does not exist. It takes the bare connection and must therefore be called inside Store::Run.
base::Result<TaskRow> LoadTask(SQLite::Database& db, int64_t user, int64_t id) {
  SQLite::Statement query(db, fmt::format("SELECT {} FROM tasks t WHERE t.id = ? AND t.user_id = ?", kTaskColumns));
  SQLite::bind(query, id, user);
  if (!query.executeStep()) return base::Fail("任务不存在");
  return ReadTask(query);
}

// The task record: its parameters as stored, with the service's own fields.
nlohmann::json TaskJson(const TaskRow& task, int64_t user, const nlohmann::json& video) {
  // The stored parameters go in first and the columns overwrite them, so a column wins where both
  // hold a key, as can happen with plan and target.
  nlohmann::json json = task.params;
  json["id"] = task.id;
  json["userid"] = user;
  json["videoid"] = task.videoid;
  json["status"] = task.status;
  json["message"] = task.message;
  json["path"] = task.path;
  json["target"] = task.target;
  json["plan"] = task.plan;
  json["created_at"] = task.createdAt;
  json["subtitle"] = JsonText(task.params, "subtitle", kDefaultSubtitle);
  json["voicedeploy"] = JsonText(task.params, "voicedeploy", kDefaultVoiceDeploy);
  json["reference"] = JsonText(task.params, "reference", "[]");
  // channel has no default text: a missing or unparsable value becomes "" and goes out as null,
  // while an object goes out as its JSON text.
  std::string channel = JsonText(task.params, "channel", "");
  json["channel"] = channel.empty() ? nlohmann::json(nullptr) : nlohmann::json(channel);
  json["video"] = video;
  return json;
}

// Gives null when the user has no such material, and the task record then carries "video": null.
// Empty remarks and paths are left out instead of being sent as "".
nlohmann::json VideoOf(SQLite::Database& db, int64_t user, int64_t videoid) {
  SQLite::Statement query(db, "SELECT id, type, remarks, path, status FROM materials WHERE id = ? AND user_id = ?");
  SQLite::bind(query, videoid, user);
  if (!query.executeStep()) return nullptr;
  nlohmann::json video = {{"id", query.getColumn(0).getInt64()}, {"type", query.getColumn(1).getInt()},
                          {"status", query.getColumn(4).getInt()}};
  if (!query.getColumn(2).getString().empty()) video["remarks"] = query.getColumn(2).getString();
  if (!query.getColumn(3).getString().empty()) video["path"] = query.getColumn(3).getString();
  return video;
}

// Lists a task's segments in playing order. Nothing makes sort unique within a task, so the id
// settles ties and keeps the order stable between calls.
nlohmann::json SegmentsOf(SQLite::Database& db, int64_t user, int64_t taskId, int plan) {
  SQLite::Statement query(db,
      "SELECT id, sort, start, \"end\", narration, ost, speechdir FROM segments WHERE taskid = ? AND user_id = ? ORDER BY sort, id");
  SQLite::bind(query, taskId, user);
  nlohmann::json list = nlohmann::json::array();
  while (query.executeStep()) {
    double start = query.getColumn(2).getDouble();
    double end = query.getColumn(3).getDouble();
    // duration is rounded to whole seconds by adding a half before the cast cuts the fraction: a
    // shot from 2.0 to 5.6 gives 3.6 + 0.5 = 4.1, sent as 4.
    list.push_back({{"id", query.getColumn(0).getInt64()},
                    {"userid", user},
                    {"taskid", taskId},
                    {"sort", query.getColumn(1).getInt64()},
                    {"start", start},
                    {"end", end},
                    {"narration", query.getColumn(4).getString()},
                    {"ost", query.getColumn(5).getInt()},
                    {"speechdir", query.getColumn(6).getString()},
                    {"duration", static_cast<int64_t>(end - start + 0.5)},
                    {"speech", ""},
                    // Subtitle narration is never spoken: a shot lasts as long as its range.
                    {"audioduration", plan == contract::kPlanSubtitled ? end - start : 0.0}});
  }
  return list;
}

}  // namespace

bool IsStatusWord(const std::string& status) { return kStatusWords.contains(status); }

Tasks::Tasks(store::Store& store, push::Hub& hub, jobs::Jobs& writing, materials::Materials& materials)
    : store_(store), hub_(hub), writing_(writing), materials_(materials) {}

// Checks the parameters first, then either updates an existing task (the body has a non-null id)
// or inserts one and starts writing. An edit changes the row only: the segments stay as they are
// until Reclip with kind 1 writes the script again.
base::Result<int64_t> Tasks::Save(int64_t user, const nlohmann::json& body) {
  nlohmann::json params = StoredParams(body);
  int plan = static_cast<int>(Number(params, "plan", contract::kPlanNarrationOnly));
  int target = static_cast<int>(Number(params, "target", contract::kTargetVideo));
  if (plan != contract::kPlanWithSourceSound && plan != contract::kPlanNarrationOnly && plan != contract::kPlanSubtitled && plan != contract::kPlanGiven) {
    return base::Fail("解说方案不正确");
  }
  if (target < contract::kTargetVideo || target > contract::kTargetDraft) return base::Fail("剪辑方式不正确");
  double duration = Number(params, "duration", 60);
  // Phrased as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(duration >= 1 && duration <= 7200)) return base::Fail("目标时长应在 1 到 7200 秒之间");
  // Puts the default into the stored parameters too: a body without a duration is kept with 60,
  // the same value Write would use.
  params["duration"] = duration;
  if (body.contains("id") && !body["id"].is_null()) {
    if (!body["id"].is_number_integer()) return base::Fail("参数 id 应为整数");
    int64_t id = body["id"].get<int64_t>();
    // The status check and the update share one Run, so no other unit of work can make the task
    // busy between them.
    auto saved = store_.Run([&](SQLite::Database& db) -> base::Status {
      auto task = LoadTask(db, user, id);
      if (!task) return base::Fail(task.error());
      if (kBusy.contains(task->status)) return base::Fail("任务正在进行中，请先停止任务");
      // An edit cannot move a task to another material: whatever videoid was sent is replaced by
      // the row's own.
      params["videoid"] = task->videoid;
      SQLite::Statement update(db, "UPDATE tasks SET params = ?, target = ?, plan = ? WHERE id = ? AND user_id = ?");
      SQLite::bind(update, params.dump(), target, plan, id, user);
      update.exec();
      return {};
    });
    if (!saved) return base::Fail(saved.error());
    PushChange(user, id);
    return id;
  }
  if (!body.contains("videoid")) return base::Fail("缺少参数 videoid");
  if (!body["videoid"].is_number_integer()) return base::Fail("参数 videoid 应为整数");
  int64_t videoid = body["videoid"].get<int64_t>();
  // A material whose analysis cannot be had stops the save here, before there is a row or a job
  // that depends on it.
  if (auto analysis = materials_.AnalysisOf(user, videoid); !analysis) return base::Fail(analysis.error());
  auto id = store_.Run([&](SQLite::Database& db) -> base::Result<int64_t> {
    // The row is born in the writing status. Edits are refused from that moment, and
    // RecoverAfterRestart can find the task if the service stops before the script is done.
    SQLite::Statement insert(db,
        "INSERT INTO tasks(user_id, videoid, status, message, target, plan, params, created_at) VALUES(?, ?, ?, '生成分镜中', ?, ?, ?, ?)");
    SQLite::bind(insert, user, videoid, contract::kStatusWriting, target, plan, params.dump(), store::NowText());
    insert.exec();
    // Read under the same lock as the insert, because the connection is shared and another insert
    // would change the value.
    return db.getLastInsertRowid();
  });
  if (!id) return id;
  // Sent before the job starts, so the job's own change is not pushed ahead of this first one.
  PushChange(user, *id);
  // A task for the shot editor rests after writing so that its segments can be edited; other
  // targets go straight on to clipping.
  StartWriting(user, *id, target != contract::kTargetShotEditor);
  return *id;
}

// The job is keyed by the task id, which is what Stop and Delete cancel by. The lambda captures
// this, so the Tasks object must outlive its jobs.
void Tasks::StartWriting(int64_t user, int64_t id, bool clipAfter) {
  writing_.Start(id, [this, user, id, clipAfter](std::stop_token stop) { Write(user, id, clipAfter, stop); });
}

// The body of the writing job. It takes the store's lock to load the task and again to save the
// result, but not while the writer works, so a slow chat model does not hold up other database
// work.
void Tasks::Write(int64_t user, int64_t id, bool clipAfter, std::stop_token stop) {
  auto task = store_.Run([&](SQLite::Database& db) { return LoadTask(db, user, id); });
  if (!task) return;
  auto analysis = materials_.AnalysisOf(user, task->videoid);
  base::Result<std::vector<writers::ScriptShot>> shots = base::Fail("素材尚未分析，无法生成分镜");
  if (analysis) {
    writers::ScriptRequest request;
    // The writers are asked for plain narration when the plan is kPlanGiven; the task row keeps
    // its own plan.
    request.plan = task->plan == contract::kPlanGiven ? contract::kPlanNarrationOnly : task->plan;
    request.duration = Number(task->params, "duration", 60);
    auto text = [&](const char* key) {
      auto found = task->params.find(key);
      return found != task->params.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    request.describe = text("describe");
    request.introduce = text("introduce");
    request.analysis = *analysis;
    auto modelId = static_cast<int64_t>(Number(task->params, "modelid", kRulesModelId));
    // The settings are read again for each job, so the id is matched against the models of this
    // moment. An id no longer listed gives the rules model, which has no chat endpoint and so
    // takes the WriteByRules branch.
    Model model = FindModel(LoadModels(store_.DataDir()), modelId);
    shots = model.chat ? writers::WriteByChat(request, *model.chat, stop) : writers::WriteByRules(request);
  } else {
    shots = base::Fail(analysis.error());
  }
  if (stop.stop_requested()) return;  // stopped or deleted: whoever stopped it has set the status
  if (!shots) {
    // Segments of an earlier run survive a failed rewrite, since they are deleted only in the
    // saving transaction below. The -1 keeps the failed task out of StartAllClipping.
    SetStatusOrLog(user, id, contract::kStatusFail, "生成分镜失败: " + shots.error().message, -1);
    PushChange(user, id);
    return;
  }
  // The value for clip_speek: -1 leaves the task resting, 1 asks for speech, and 0 is for the
  // subtitled plan, whose narration is not spoken.
  int speek = clipAfter ? (task->plan == contract::kPlanSubtitled ? 0 : 1) : -1;
  auto saved = store_.Run([&](SQLite::Database& db) -> base::Status {
    // The old segments, the new ones and the status change together. If an insert fails, the
    // rollback brings the earlier script back instead of leaving half of the new one.
    SQLite::Transaction transaction(db);
    SQLite::Statement clear(db, "DELETE FROM segments WHERE taskid = ? AND user_id = ?");
    SQLite::bind(clear, id, user);
    clear.exec();
    int64_t sort = 0;
    for (const auto& shot : *shots) {
      SQLite::Statement insert(db,
          "INSERT INTO segments(user_id, taskid, sort, start, \"end\", narration, ost) VALUES(?, ?, ?, ?, ?, ?, ?)");
      SQLite::bind(insert, user, id, sort++, shot.start, shot.end, shot.narration, shot.ost);
      insert.exec();
    }
    SQLite::Statement update(db,
        "UPDATE tasks SET status = ?, message = ?, path = '', clip_speek = ? WHERE id = ? AND user_id = ?");
    SQLite::bind(update, contract::kStatusWritten, clipAfter ? "分镜生成完成" : "分镜已生成，请编辑分镜", speek, id, user);
    update.exec();
    transaction.commit();
    return {};
  });
  if (!saved) return;
  PushChange(user, id);
  // Comes after the commit, so whoever then asks for the Bundle reads the new segments.
  if (speek >= 0) Dispatch(user, id, speek == 1);
}

// Offers the task to the hub and records the outcome. The status is written either way and only
// the message differs. clip_speek keeps the speech choice, so a task that was not taken can be
// sent later by StartAllClipping.
void Tasks::Dispatch(int64_t user, int64_t id, bool speek) {
  bool sent = hub_.Dispatch(user, id, speek);
  SetStatusOrLog(user, id, contract::kStatusWritten, sent ? "已发送到剪辑程序" : "等待应用连接后开始剪辑", speek ? 1 : 0);
  PushChange(user, id);
}

// Writes the status and message, and optionally two more columns. An absent option is bound as
// NULL, and coalesce then keeps the column's value; an empty path is a value and clears it. With
// clipSpeek absent and path "", a row holding 1 and "a.mp4" ends with 1 and "".
base::Status Tasks::SetStatus(int64_t user, int64_t id, const std::string& status, const std::string& message,
                              std::optional<int> clipSpeek, std::optional<std::string> path) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement update(db,
        "UPDATE tasks SET status = ?, message = ?, clip_speek = coalesce(?, clip_speek), path = coalesce(?, path) WHERE id = ? AND user_id = ?");
    update.bind(1, status);
    update.bind(2, message);
    if (clipSpeek) update.bind(3, *clipSpeek); else update.bind(3);
    if (path) update.bind(4, *path); else update.bind(4);
    update.bind(5, id);
    update.bind(6, user);
    // SQLite counts matched rows, even those whose values stay the same, so 0 means that the user
    // has no such task.
    if (update.exec() == 0) return base::Fail("任务不存在");
    return {};
  });
}

// For Write and Dispatch, which have no caller to return an error to. A task deleted in the
// meantime ends up here as a log line.
void Tasks::SetStatusOrLog(int64_t user, int64_t id, const std::string& status, const std::string& message,
                           std::optional<int> clipSpeek) {
  if (auto set = SetStatus(user, id, status, message, clipSpeek); !set) {
    spdlog::warn("任务 {} 的状态未能写入: {}", id, set.error().message);
  }
}

// Reads the row again instead of taking values from the caller, so what goes out is what was
// stored. A task that is gone sends nothing. It takes the store's lock itself and must not be
// called inside a Run.
void Tasks::PushChange(int64_t user, int64_t id) {
  auto change = store_.Run([&](SQLite::Database& db) -> base::Result<nlohmann::json> {
    auto task = LoadTask(db, user, id);
    if (!task) return base::Fail(task.error());
    return nlohmann::json{{"id", task->id},     {"videoid", task->videoid}, {"status", task->status},
                          {"message", task->message}, {"path", task->path}, {"plan", task->plan},
                          {"target", task->target}};
  });
  if (change) hub_.Send(user, "changeNarrateTask", *change);
}

// The task and its segments are read in one Run, so they belong to the same state. The voice is
// added after the lock is released; it stays null when the voices cannot be listed or the chosen
// one is not among them.
base::Result<nlohmann::json> Tasks::Bundle(int64_t user, int64_t id) {
  auto bundle = store_.Run([&](SQLite::Database& db) -> base::Result<nlohmann::json> {
    auto task = LoadTask(db, user, id);
    if (!task) return base::Fail(task.error());
    return nlohmann::json{{"task", TaskJson(*task, user, VideoOf(db, user, task->videoid))},
                          {"segment", SegmentsOf(db, user, id, task->plan)}};
  });
  if (!bundle) return bundle;
  (*bundle)["voice"] = nullptr;
  if (auto voices = Voices(); voices && !voices->empty()) {
    const auto& params = (*bundle)["task"];
    // voiceid is one of the stored parameters that TaskJson copied into the record; a task without
    // it gets the default voice.
    auto voiceid = static_cast<int64_t>(Number(params, "voiceid", speech::kDefaultVoiceId));
    if (auto voice = speech::FindVoice(*voices, voiceid)) {
      (*bundle)["voice"] = {{"id", voice->id}, {"pt", 5}, {"model", "espeak-ng"}, {"name", voice->name},
                            {"voice", voice->identifier}, {"emotion", ""}, {"demo", ""}};
    }
  }
  return bundle;
}

base::Result<nlohmann::json> Tasks::ForEditing(int64_t user, int64_t id) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<nlohmann::json> {
    auto task = LoadTask(db, user, id);
    if (!task) return base::Fail(task.error());
    return nlohmann::json{{"task", TaskJson(*task, user, VideoOf(db, user, task->videoid))}};
  });
}

base::Result<std::pair<nlohmann::json, int64_t>> Tasks::List(int64_t user, const TaskQuery& query) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<std::pair<nlohmann::json, int64_t>> {
    // The numbered placeholders let one bound value serve twice. An empty status or a videoid of 0
    // switches its filter off: '' with 7 finds the user's tasks for material 7 in any status.
    std::string where = "t.user_id = ?1 AND (?2 = '' OR t.status = ?2) AND (?3 = 0 OR t.videoid = ?3)";
    SQLite::Statement count(db, "SELECT count(*) FROM tasks t WHERE " + where);
    SQLite::Statement rows(db, fmt::format("SELECT {} FROM tasks t WHERE {} ORDER BY t.id DESC LIMIT ?4 OFFSET ?5", kTaskColumns, where));
    SQLite::bind(count, user, query.status, query.videoid);
    SQLite::bind(rows, user, query.status, query.videoid, query.size, query.offset);
    count.executeStep();
    // Counted with the same filter but without the limit: for 25 matches, size 10 and offset 20,
    // the list holds 5 tasks and the total is 25.
    int64_t total = count.getColumn(0).getInt64();
    std::vector<TaskRow> tasks;
    while (rows.executeStep()) tasks.push_back(ReadTask(rows));
    nlohmann::json list = nlohmann::json::array();
    for (const auto& task : tasks) list.push_back(TaskJson(task, user, VideoOf(db, user, task.videoid)));
    return std::pair{std::move(list), total};
  });
}

base::Status Tasks::PushStatus(int64_t user, int64_t id, const std::string& status, const std::string& message,
                               const std::string& path) {
  if (!IsStatusWord(status)) return base::Fail("任务状态不正确: {}", status);
  // An ended task stops waiting (-1) and takes the path as given, even an empty one. Before that,
  // clip_speek is left alone and an empty path keeps the stored one.
  bool ended = status == contract::kStatusSuccess || status == contract::kStatusFail;
  auto done = SetStatus(user, id, status, message, ended ? std::optional<int>(-1) : std::nullopt,
                        path.empty() && !ended ? std::nullopt : std::optional<std::string>(path));
  if (!done) return done;
  // The hub hears of the end only once the row holds it; a failed write returns before this.
  if (ended) hub_.Finished(id);
  PushChange(user, id);
  return {};
}

base::Status Tasks::UpdateVoicePaths(int64_t user, int64_t id, const std::vector<std::pair<int64_t, std::string>>& paths) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    // Each early return below leaves the transaction uncommitted, so one segment that is not in
    // this task undoes the whole batch.
    SQLite::Transaction transaction(db);
    if (auto task = LoadTask(db, user, id); !task) return base::Fail(task.error());
    for (const auto& [segment, path] : paths) {
      SQLite::Statement update(db, "UPDATE segments SET speechdir = ? WHERE id = ? AND taskid = ? AND user_id = ?");
      SQLite::bind(update, path, segment, id, user);
      if (update.exec() == 0) return base::Fail("分镜不存在: {}", segment);
    }
    transaction.commit();
    return {};
  });
}

// What stopping means depends on the stage. An ended task is an error, a task being written has
// its job cancelled, a running clip is only told to stop while its row stays untouched, and a task
// that merely waits is marked failed here.
base::Result<std::string> Tasks::Stop(int64_t user, int64_t id) {
  auto task = store_.Run([&](SQLite::Database& db) { return LoadTask(db, user, id); });
  if (!task) return base::Fail(task.error());
  if (task->status == contract::kStatusSuccess || task->status == contract::kStatusFail) return base::Fail("任务已结束");
  if (task->status == contract::kStatusWriting || task->status == contract::kStatusNew) {
    // A Write that sees the stop request returns without storing anything, so the final status has
    // to be set here.
    writing_.Cancel(id);
    if (auto set = SetStatus(user, id, contract::kStatusFail, "任务已停止", -1); !set) return base::Fail(set.error());
    PushChange(user, id);
    return std::string("任务已停止");
  }
  // Asked before the cancel, which may change the answer.
  bool running = hub_.IsRunning(id);
  hub_.Cancel(user, id);
  if (running) return std::string("已通知剪辑程序停止任务");
  if (auto set = SetStatus(user, id, contract::kStatusFail, "任务已停止", -1); !set) return base::Fail(set.error());
  PushChange(user, id);
  return std::string("任务已停止");
}

// Starts an existing task again: kind 1 writes a new script and then clips, kind 2 clips the
// stored segments with speech, kind 3 clips them without.
base::Result<std::string> Tasks::Reclip(int64_t user, int64_t id, int kind) {
  if (kind < 1 || kind > 3) return base::Fail("重新剪辑的类型不正确");
  auto task = store_.Run([&](SQLite::Database& db) -> base::Result<std::pair<TaskRow, int64_t>> {
    auto row = LoadTask(db, user, id);
    if (!row) return base::Fail(row.error());
    SQLite::Statement count(db, "SELECT count(*) FROM segments WHERE taskid = ? AND user_id = ?");
    SQLite::bind(count, id, user);
    count.executeStep();
    return std::pair{*row, count.getColumn(0).getInt64()};
  });
  if (!task) return base::Fail(task.error());
  // The hub decides whether a clip is running, not the stored status, so a task whose row still
  // says it is being cut can be started again once the hub no longer runs it.
  if (task->first.status == contract::kStatusWriting || hub_.IsRunning(id)) return base::Fail("任务正在进行中，请先停止任务");
  if (kind == 1) {
    // std::string() is an empty path, not an absent one, so the earlier result is cleared. The
    // writing status is stored before the job starts and holds off edits and a second Reclip.
    if (auto set = SetStatus(user, id, contract::kStatusWriting, "重新生成分镜中", -1, std::string()); !set) {
      return base::Fail(set.error());
    }
    PushChange(user, id);
    StartWriting(user, id, true);
    return std::string("已开始重新生成分镜");
  }
  if (task->second == 0) return base::Fail("剪辑失败: 请先生成分镜");
  // The -1 is brief: Dispatch replaces it with 1 or 0.
  if (auto set = SetStatus(user, id, contract::kStatusWritten, "等待剪辑", -1, std::string()); !set) {
    return base::Fail(set.error());
  }
  Dispatch(user, id, kind == 2);
  return std::string(kind == 2 ? "已开始合成语音并剪辑" : "已开始剪辑");
}

// Deletes the row first, since its user filter proves ownership before the job, known by task id
// alone, is cancelled. The segments follow by cascade, and a Write that is already past its stop
// check cannot add shots, because the foreign key on taskid refuses them.
base::Status Tasks::Delete(int64_t user, int64_t id) {
  auto deleted = store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement remove(db, "DELETE FROM tasks WHERE id = ? AND user_id = ?");
    SQLite::bind(remove, id, user);
    if (remove.exec() == 0) return base::Fail("任务不存在");
    return {};
  });
  if (!deleted) return deleted;
  // Only the owner's delete reaches here: the task's work stops with it.
  writing_.Cancel(id);
  if (hub_.IsRunning(id)) hub_.Cancel(user, id);
  return {};
}

// clip_speek stays at 0 or 1 for tasks already sent, so the running ones are taken out afterwards:
// with 3, 5 and 8 marked and 5 running, the count is 2.
base::Result<int64_t> Tasks::ClippingCount(int64_t user) {
  auto waiting = store_.Run([&](SQLite::Database& db) -> base::Result<std::vector<int64_t>> {
    SQLite::Statement query(db, "SELECT id FROM tasks WHERE user_id = ? AND clip_speek >= 0");
    SQLite::bind(query, user);
    std::vector<int64_t> ids;
    while (query.executeStep()) ids.push_back(query.getColumn(0).getInt64());
    return ids;
  });
  if (!waiting) return base::Fail(waiting.error());
  return static_cast<int64_t>(std::count_if(waiting->begin(), waiting->end(), [&](int64_t id) { return !hub_.IsRunning(id); }));
}

base::Result<int64_t> Tasks::StartAllClipping(int64_t user) {
  auto waiting = store_.Run([&](SQLite::Database& db) -> base::Result<std::vector<std::pair<int64_t, int>>> {
    SQLite::Statement query(db, "SELECT id, clip_speek FROM tasks WHERE user_id = ? AND clip_speek >= 0 ORDER BY id");
    SQLite::bind(query, user);
    std::vector<std::pair<int64_t, int>> tasks;
    while (query.executeStep()) tasks.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getInt());
    return tasks;
  });
  if (!waiting) return base::Fail(waiting.error());
  // Checked before the loop, so without a connected program no row is touched.
  if (hub_.ConnectionCount(user) == 0) return base::Fail("没有已连接的剪辑程序");
  int64_t started = 0;
  for (const auto& [id, speek] : *waiting) {
    if (hub_.IsRunning(id)) continue;
    Dispatch(user, id, speek == 1);
    // Counts the tasks passed to Dispatch, whether or not the hub took them.
    ++started;
  }
  return started;
}

base::Result<nlohmann::json> Tasks::Segments(int64_t user, int64_t taskId) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<nlohmann::json> {
    // Makes an unknown task an error instead of an empty list, and supplies the plan that
    // audioduration depends on.
    auto task = LoadTask(db, user, taskId);
    if (!task) return base::Fail(task.error());
    return SegmentsOf(db, user, taskId, task->plan);
  });
}

base::Status Tasks::UpdateSegment(int64_t user, const SegmentEdit& edit) {
  // The negated comparisons refuse NaN too, and a range of no length, such as 5 to 5, does not
  // pass.
  if (!(edit.start >= 0) || !(edit.end > edit.start)) return base::Fail("时间格式不正确，请检查开始与结束时间");
  if (edit.ost != 0 && edit.ost != 1) return base::Fail("分镜类型不正确");
  // Only a segment with ost 1 may go without narration.
  if (edit.ost == 0 && edit.narration.empty()) return base::Fail("解说内容不能为空");
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    // speechdir is replaced by whatever the edit carries, so a caller that wants to keep it must
    // send it back.
    SQLite::Statement update(db,
        "UPDATE segments SET start = ?, \"end\" = ?, narration = ?, speechdir = ?, ost = ? WHERE id = ? AND user_id = ?");
    SQLite::bind(update, edit.start, edit.end, edit.narration, edit.speechdir, edit.ost, edit.id, user);
    if (update.exec() == 0) return base::Fail("分镜不存在");
    return {};
  });
}

// The other segments keep their sort values: removing the middle one of 0, 1, 2 leaves 0 and 2,
// which still sort correctly.
base::Status Tasks::DeleteSegment(int64_t user, int64_t id) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement remove(db, "DELETE FROM segments WHERE id = ? AND user_id = ?");
    SQLite::bind(remove, id, user);
    if (remove.exec() == 0) return base::Fail("分镜不存在");
    return {};
  });
}

base::Result<int64_t> Tasks::AddSegment(int64_t user, int64_t taskId) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<int64_t> {
    // The foreign key would accept any existing task; this check makes sure that it is the user's
    // own.
    if (auto task = LoadTask(db, user, taskId); !task) return base::Fail(task.error());
    // The new segment goes last: after sorts 0, 1 and 4 it gets 5, and in an empty task coalesce
    // gives -1 + 1 = 0. Its times and narration start from the column defaults until UpdateSegment
    // fills them.
    SQLite::Statement insert(db,
        "INSERT INTO segments(user_id, taskid, sort) VALUES(?, ?, (SELECT coalesce(max(sort), -1) + 1 FROM segments WHERE taskid = ?))");
    SQLite::bind(insert, user, taskId, taskId);
    insert.exec();
    return db.getLastInsertRowid();
  });
}

// Applies the whole order or none of it, as an unknown id returns before the commit. Segments left
// out of the list keep their old sort.
base::Status Tasks::SortSegments(int64_t user, int64_t taskId, const std::vector<std::pair<int64_t, int64_t>>& order) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Transaction transaction(db);
    if (auto task = LoadTask(db, user, taskId); !task) return base::Fail(task.error());
    for (const auto& [id, sort] : order) {
      SQLite::Statement update(db, "UPDATE segments SET sort = ? WHERE id = ? AND taskid = ? AND user_id = ?");
      SQLite::bind(update, sort, id, taskId, user);
      if (update.exec() == 0) return base::Fail("分镜不存在: {}", id);
    }
    transaction.commit();
    return {};
  });
}

base::Result<SegmentSpeech> Tasks::SpeechOf(int64_t user, int64_t segmentId) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<SegmentSpeech> {
    SQLite::Statement query(db,
        "SELECT s.narration, t.params FROM segments s JOIN tasks t ON t.id = s.taskid WHERE s.id = ? AND s.user_id = ?");
    SQLite::bind(query, segmentId, user);
    if (!query.executeStep()) return base::Fail("分镜不存在");
    auto params = nlohmann::json::parse(query.getColumn(1).getString(), nullptr, false);
    return SegmentSpeech{query.getColumn(0).getString(), params.is_object() ? params : nlohmann::json::object()};
  });
}

// Writing jobs live only in the process, so after a restart a task marked new or writing has no
// job behind it, and one marked writing would refuse edits and Reclip. It covers all users and
// cannot tell a live job from a lost one, so it must run before any job starts.
base::Status Tasks::RecoverAfterRestart() {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement update(db,
        "UPDATE tasks SET status = ?, message = '服务在生成分镜时停止，请重新生成分镜', clip_speek = -1 "
        "WHERE status IN (?, ?)");
    SQLite::bind(update, contract::kStatusFail, contract::kStatusNew, contract::kStatusWriting);
    update.exec();
    return {};
  });
}

// Lists the voices once and then answers from memory. A failed listing is not kept, so the next
// call tries again. The result is a copy, which the caller can use after the lock is gone.
base::Result<std::vector<speech::Voice>> Tasks::Voices() {
  std::lock_guard lock(voicesMutex_);
  if (!voices_) {
    auto voices = speech::ListVoices();
    if (!voices) return base::Fail(voices.error());
    voices_ = std::move(*voices);
  }
  return *voices_;
}

}  // namespace localservice::tasks
