// Narration tasks, their segments and highlights.

#include <SQLiteCpp/VariadicBind.h>

#include "service/materials/materials.h"
#include "service/routes/routes.h"
#include "service/tasks/models.h"
#include "service/tasks/tasks.h"
#include "service/writers/writers.h"

namespace localservice::routes {

namespace {

// Runs an operation that answers with a message for the user.
Reply Message(const base::Result<std::string>& result) {
  // The text inside the result becomes the reply's msg; no data goes with it.
  if (!result) return Reply::Fail(result.error());
  return Reply::Ok(*result);
}

// For operations that yield nothing but success or an error: the given message is used only on
// success.
Reply Done(const base::Status& status, const char* message) {
  if (!status) return Reply::Fail(status.error());
  return Reply::Ok(message);
}

// The task's number fields as numbers, each read by the field rules: "3" is
// 3, and a field that is no number is refused by name rather than stored
// and later taken for its default.
base::Result<nlohmann::json> TaskFields(nlohmann::json body) {
  // The body is a copy, so the fields are rewritten in place while the caller's request stays as
  // it came. The first bad field ends the loop, and its error is what the user sees.
  for (const char* key : {"id", "videoid", "plan", "target", "modelid", "voiceid"}) {
    // An absent or null field passes through untouched, so Save can still tell it from a number.
    if (!body.contains(key) || body[key].is_null()) continue;
    auto value = Int(body, key);
    if (!value) return base::Fail(value.error());
    body[key] = *value;
  }
  // Read with Real rather than Int, so a length such as 1.5 keeps its fraction.
  if (body.contains("duration") && !body["duration"].is_null()) {
    auto value = Real(body, "duration");
    if (!value) return base::Fail(value.error());
    body["duration"] = *value;
  }
  return body;
}

}  // namespace

Reply TaskAdd(Context& context, const Call& call) {
  // Only picks the success message; whether a task is created or changed is decided in Save, which
  // receives the same id.
  bool editing = call.body.contains("id") && !call.body["id"].is_null();
  auto fields = TaskFields(call.body);
  if (!fields) return Reply::Fail(fields.error());
  auto id = context.tasks.Save(call.userId, *fields);
  if (!id) return Reply::Fail(id.error());
  return Reply::Data({{"id", *id}}, editing ? "保存成功" : "任务已提交");
}

Reply TaskGet(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  // Both calls take the user id along with the task id; the "simple" flag chooses the smaller
  // record, the task alone, over the bundle with segments and voice.
  auto task = Flag(call.body, "simple") ? context.tasks.ForEditing(call.userId, *id) : context.tasks.Bundle(call.userId, *id);
  if (!task) return Reply::Fail(task.error());
  return Reply::Data(std::move(*task));
}

Reply TaskStatus(Context& context, const Call& call) {
  auto id = Int(call.body, "taskid");
  if (!id) return Reply::Fail(id.error());
  return Done(context.tasks.PushStatus(call.userId, *id, Text(call.body, "status"), Text(call.body, "message"),
                                       Text(call.body, "path")),
              "成功");
}

Reply TaskVoicePaths(Context& context, const Call& call) {
  auto id = Int(call.body, "taskid");
  if (!id) return Reply::Fail(id.error());
  std::vector<std::pair<int64_t, std::string>> paths;
  // A missing "segment" gives an empty list, so the loop is skipped and UpdateVoicePaths runs with
  // no pairs.
  for (const auto& item : call.body.value("segment", nlohmann::json::array())) {
    // The whole list is read before the update is called, so one bad item refuses the request with
    // no path changed.
    if (!item.is_object()) return Reply::Fail("参数 segment 不正确");
    auto segment = Int(item, "id");
    if (!segment) return Reply::Fail(segment.error());
    paths.emplace_back(*segment, Text(item, "path"));
  }
  return Done(context.tasks.UpdateVoicePaths(call.userId, *id, paths), "成功");
}

Reply TaskList(Context& context, const Call& call) {
  Paging paging = ReadPaging(call.body, 10);
  tasks::TaskQuery query{Text(call.body, "status"), IntOr(call.body, "videoid", 0), paging.Offset(), paging.size};
  auto listed = context.tasks.List(call.userId, query);
  if (!listed) return Reply::Fail(listed.error());
  // The total travels beside the list, because the list is just the page that was asked for.
  return Reply::List(std::move(listed->first), listed->second);
}

Reply TaskStop(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  return Message(context.tasks.Stop(call.userId, *id));
}

Reply TaskReclip(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  return Message(context.tasks.Reclip(call.userId, *id, static_cast<int>(IntOr(call.body, "type", 3))));
}

Reply TaskDelete(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  return Done(context.tasks.Delete(call.userId, *id), "删除成功");
}

Reply ClippingCount(Context& context, const Call& call) {
  auto count = context.tasks.ClippingCount(call.userId);
  if (!count) return Reply::Fail(count.error());
  return Reply::Data({{"count", *count}});
}

Reply StartAllClipping(Context& context, const Call& call) {
  auto started = context.tasks.StartAllClipping(call.userId);
  if (!started) return Reply::Fail(started.error());
  // The count goes out twice, as data and inside the message: 4 started tasks give {"started": 4}
  // and a text naming 4.
  return Reply::Data({{"started", *started}}, fmt::format("已开始剪辑 {} 个任务", *started));
}

Reply SegmentList(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  auto segments = context.tasks.Segments(call.userId, *id);
  if (!segments) return Reply::Fail(segments.error());
  // The size is taken before the move; in one call expression the list could be moved out first
  // and then count as empty.
  int64_t total = static_cast<int64_t>(segments->size());
  return Reply::List(std::move(*segments), total);
}

Reply SegmentUpdate(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  // Both times are required, and each is refused with its own error before the edit is built.
  auto start = Real(call.body, "start");
  if (!start) return Reply::Fail(start.error());
  auto end = Real(call.body, "end");
  if (!end) return Reply::Fail(end.error());
  tasks::SegmentEdit edit{*id, *start, *end, Text(call.body, "narration"), Text(call.body, "speechdir"),
                          static_cast<int>(IntOr(call.body, "ost", 0))};
  return Done(context.tasks.UpdateSegment(call.userId, edit), "保存成功");
}

Reply SegmentDelete(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  return Done(context.tasks.DeleteSegment(call.userId, *id), "删除成功");
}

Reply SegmentAdd(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  auto added = context.tasks.AddSegment(call.userId, *id);
  if (!added) return Reply::Fail(added.error());
  // This id is the one AddSegment returned, not the one the request carried.
  return Reply::Data({{"id", *added}}, "新增分镜成功");
}

Reply SegmentSort(Context& context, const Call& call) {
  auto id = Int(call.body, "taskid");
  if (!id) return Reply::Fail(id.error());
  // Pairs of segment id and sort value, in the order sent: {id: 7, sort: 1}, {id: 5, sort: 2}
  // become (7, 1), (5, 2).
  std::vector<std::pair<int64_t, int64_t>> order;
  for (const auto& item : call.body.value("segments", nlohmann::json::array())) {
    if (!item.is_object()) return Reply::Fail("参数 segments 不正确");
    auto segment = Int(item, "id");
    auto sort = Int(item, "sort");
    // A bad id and a bad sort share one message, and nothing is sorted unless each item reads
    // well.
    if (!segment || !sort) return Reply::Fail("参数 segments 不正确");
    order.emplace_back(*segment, *sort);
  }
  return Done(context.tasks.SortSegments(call.userId, *id, order), "排序更新成功");
}

Reply HighlightList(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  auto summary = context.store.Run([&](SQLite::Database& db) -> base::Result<nlohmann::json> {
    SQLite::Statement query(db, "SELECT summary FROM highlights WHERE material_id = ? AND user_id = ?");
    SQLite::bind(query, *id, call.userId);
    nlohmann::json list = nlohmann::json::array();
    // One step is enough, since highlights holds at most one row per material. With no row the
    // list stays empty, and that is a success rather than an error.
    if (query.executeStep()) list.push_back(query.getColumn(0).getString());
    return list;
  });
  if (!summary) return Reply::Fail(summary.error());
  // The list sits inside data under the key "list", not in the envelope's own list field, so no
  // total goes with it.
  return Reply::Data({{"list", *summary}});
}

Reply GenerateSummary(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  // Either way of summarising works from the stored analysis, so without one the request ends
  // here.
  auto analysis = context.materials.AnalysisOf(call.userId, *id);
  if (!analysis) return Reply::Fail(analysis.error());
  auto model = tasks::FindModel(tasks::LoadModels(context.store.DataDir()), IntOr(call.body, "model_id", tasks::kRulesModelId));
  // Nothing requests a stop on this source: it only supplies the token SummaryByChat takes, so the
  // call is not cancelled from here.
  std::stop_source never;
  // A model with chat settings writes the summary through them; one without falls to the rules,
  // which need no token.
  auto summary = model.chat ? writers::SummaryByChat(*analysis, "", *model.chat, never.get_token())
                            : writers::SummaryByRules(*analysis);
  if (!summary) return Reply::Fail("提取高光失败: " + summary.error().message);
  // The summary is finished before the store is entered, so no chat call runs inside the database
  // work.
  auto stored = context.store.Run([&](SQLite::Database& db) -> base::Status {
    // Generating again for the same material replaces the text and time in its row instead of
    // adding a second one; user_id stays as first written.
    SQLite::Statement save(db,
        "INSERT INTO highlights(material_id, user_id, summary, created_at) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(material_id) DO UPDATE SET summary = excluded.summary, created_at = excluded.created_at");
    SQLite::bind(save, *id, call.userId, *summary, store::NowText());
    save.exec();
    return {};
  });
  // A summary that could not be stored is not returned either, so what the user sees on success is
  // also what HighlightList reads back.
  if (!stored) return Reply::Fail(stored.error());
  return Reply::Data({{"summary", *summary}}, "提取高光成功");
}

}  // namespace localservice::routes
