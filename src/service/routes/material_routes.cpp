// Materials, classes, upload tokens and the analysis request.

#include "service/materials/materials.h"
#include "service/routes/routes.h"

namespace localservice::routes {

namespace {

// Keeps an absent field apart from an empty text, which Text returns alike. MaterialUpdate needs
// the difference between "not sent" and "set to empty".
std::optional<std::string> OptionalText(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Anything but an array gives no files, and items that are not objects are skipped. An object
// without usable fields still counts, with id 0 and an empty url.
std::vector<materials::UploadedFile> Files(const nlohmann::json& list) {
  std::vector<materials::UploadedFile> files;
  if (!list.is_array()) return files;
  for (const auto& item : list) {
    if (item.is_object()) files.push_back({IntOr(item, "id", 0), Text(item, "url")});
  }
  return files;
}

}  // namespace

Reply MaterialList(Context& context, const Call& call) {
  Paging paging = ReadPaging(call.body, 10);
  // Paging goes in as offset and size: page 3 with size 10 asks for 10 rows from offset 20.
  // Without a class the id passed is 0.
  materials::ListQuery query{Text(call.body, "keyword"), IntOr(call.body, "classid", 0), paging.Offset(), paging.size};
  auto listed = context.materials.List(call.userId, query);
  if (!listed) return Reply::Fail(listed.error());
  // Moving the rows leaves the count alone, as it is a separate member of the pair, so both can be
  // used in one call.
  return Reply::List(std::move(listed->first), listed->second);
}

Reply MaterialAdd(Context& context, const Call& call) {
  // Nothing is checked here: missing texts go on as empty, the class as 0 and both types as 1. Any
  // refusal comes from Add, whose error is passed to the user.
  materials::NewMaterial material{Text(call.body, "remarks"), Text(call.body, "path"), IntOr(call.body, "classid", 0),
                                  IntOr(call.body, "type", 1), IntOr(call.body, "parsetype", 1)};
  auto id = context.materials.Add(call.userId, material);
  if (!id) return Reply::Fail(id.error());
  return Reply::Data({{"id", *id}}, "添加成功");
}

Reply MaterialDelete(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  if (auto done = context.materials.Delete(call.userId, *id); !done) return Reply::Fail(done.error());
  return Reply::Ok("删除成功");
}

// Reads nothing from the body; the signed-in user's id alone sets what is cleared.
Reply MaterialClearAll(Context& context, const Call& call) {
  if (auto done = context.materials.ClearAll(call.userId); !done) return Reply::Fail(done.error());
  return Reply::Ok("清空成功");
}

Reply MaterialUpdate(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  // Fields that were not sent go on as nullopt, not as empty texts.
  auto done = context.materials.Update(call.userId, *id, OptionalText(call.body, "remarks"), OptionalText(call.body, "path"));
  if (!done) return Reply::Fail(done.error());
  return Reply::Ok("更新成功");
}

Reply MaterialDetail(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  // Without the "simple" field the flag is false.
  auto detail = context.materials.Detail(call.userId, *id, Flag(call.body, "simple"));
  if (!detail) return Reply::Fail(detail.error());
  return Reply::Data(std::move(*detail));
}

Reply ClassList(Context& context, const Call& call) {
  auto classes = context.materials.Classes(call.userId);
  if (!classes) return Reply::Fail(classes.error());
  // Taken before the move below, which would leave the list without its size.
  int64_t total = static_cast<int64_t>(classes->size());
  return Reply::List(std::move(*classes), total);
}

Reply ClassSave(Context& context, const Call& call) {
  std::optional<int64_t> id;
  // A missing, null or zero id means a new class. An id that cannot be read is an error, so a
  // mistyped one does not quietly create a class: "7" changes class 7, "x" fails. The key is
  // tested first because indexing a const object needs it to exist.
  if (call.body.contains("id") && !call.body["id"].is_null()) {
    auto given = Int(call.body, "id");
    if (!given) return Reply::Fail(given.error());
    if (*given != 0) id = *given;
  }
  auto saved = context.materials.SaveClass(call.userId, id, Text(call.body, "name"));
  if (!saved) return Reply::Fail(saved.error());
  // The message follows what was asked for: `id` is set only when an existing class was named.
  return Reply::Data({{"id", *saved}}, id ? "修改成功" : "添加成功");
}

Reply ClassDelete(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  if (auto done = context.materials.DeleteClass(call.userId, *id); !done) return Reply::Fail(done.error());
  return Reply::Ok("删除成功");
}

Reply MaterialParse(Context& context, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  // value() below throws on anything but an object, so a missing or mistyped "files" is replaced
  // by an empty one. Both branches yield a temporary JSON value, which the reference keeps alive
  // to the end of the function.
  const auto& files = call.body.contains("files") && call.body["files"].is_object() ? call.body["files"] : nlohmann::json::object();
  // An absent list comes back as null, which Files turns into no files; whether that is acceptable
  // is left to Parse.
  auto videos = Files(files.value("video_files", nlohmann::json()));
  auto audio = Files(files.value("audio_file", nlohmann::json()));
  if (auto started = context.materials.Parse(call.userId, *id, videos, audio); !started) return Reply::Fail(started.error());
  return Reply::Ok("已开始解析");
}

Reply UploadToken(Context& context, const Call& call) {
  auto type = Int(call.body, "upload_type");
  if (!type) return Reply::Fail(type.error());
  auto size = Int(call.body, "file_size");
  if (!size) return Reply::Fail(size.error());
  // Type and size must be sent, but a missing file name is passed on as an empty text.
  auto token = context.materials.NewUploadToken(call.userId, *type, Text(call.body, "file_name"), *size);
  if (!token) return Reply::Fail(token.error());
  // The upload address is the one the client used for this call, so it is an address the client
  // can reach. There is one server, hence the fixed id.
  return Reply::Data({{"server_id", 1}, {"server_url", call.baseUrl}, {"token", *token}});
}

}  // namespace localservice::routes
