/*
 * Ties each path to an access level and a handler, and runs requests through that table. A caller
 * looks a path up with Find, checks the result for null and passes the entry to Dispatch, which
 * turns the body into a JSON object, settles who is calling where the entry asks for a sign-in,
 * and runs the handler. Refusals and a handler's exceptions come back as ordinary replies. The
 * table is constant, so concurrent requests read it without a lock.
 */
#include "service/routes/routes.h"

#include <spdlog/spdlog.h>

#include "service/accounts/accounts.h"

namespace localservice::routes {

namespace {

using enum Access;

// Find compares from the top, so with a repeated path the first entry would win. The record text
// describes an answer and does not shape it.
constexpr Route kRoutes[] = {
    // Accounts and sign-in
    {"/user/login", Public, Login, "LoginResp {token, userInfo}"},
    {"/user/getcaptcha", Public, GetCaptcha,
     "{image_base64, tile_base64, captcha_key, tile_x, tile_y, tile_width, tile_height}"},
    {"/user/checkcaptcha", Public, CheckCaptcha, "verification token (text)"},
    {"/user/getsmscode", Public, GetSmsCode, "status only; 66 asks for a new captcha"},
    {"/user/register", Public, Register, "msg"},
    {"/user/resetpassword", Public, ResetPassword, "msg"},
    {"/aigc/user/check", SignedIn, CheckSignIn, "status only"},
    {"/aigc/user/info", SignedIn, UserInfo, "UserInfo"},
    {"/aigc/user/logout", SignedIn, Logout, "status only"},
    // Texts and version
    {"/protocol/bytype", Public, ProtocolByType, "{content}"},
    {"/news/list", Public, NewsList, "list of questions {title, url, content} or articles {id, image, title, introduce}"},
    {"/news/detail", Public, NewsDetail, "{title, videourl, content}"},
    {"/aigc/config/version", Public, Version, "{version, date, description, update_files}"},
    {"/aigc/config/transfer/url", SignedIn, TransferUrl, "CfUrl (refused: no transfer address here)"},
    // Materials, classes, uploads
    {"/aigc/material/list", SignedIn, MaterialList, "list of materials, total"},
    {"/aigc/material/classlist", SignedIn, ClassList, "list of classes {id, name}"},
    {"/aigc/material/add", SignedIn, MaterialAdd, "{id}"},
    {"/aigc/material/delete", SignedIn, MaterialDelete, "status only"},
    {"/aigc/material/clearall", SignedIn, MaterialClearAll, "status only"},
    {"/aigc/material/addclass", SignedIn, ClassSave, "{id}"},
    {"/aigc/material/delclass", SignedIn, ClassDelete, "status only"},
    {"/aigc/material/detail", SignedIn, MaterialDetail, "{video: material, scripts: [{start, end, text}]}"},
    {"/aigc/material/parse", SignedIn, MaterialParse, "status only; changeMaterial pushes follow"},
    {"/aigc/material/update", SignedIn, MaterialUpdate, "status only"},
    {"/aigc/file/gettoken", SignedIn, UploadToken, "TokenData {server_id, server_url, token}"},
    // Narration tasks and segments
    {"/aigc/narrate/addtask", SignedIn, TaskAdd, "{id}; changeNarrateTask and clipTask pushes follow"},
    {"/aigc/narrate/gettask", SignedIn, TaskGet, "ClipNarrate {task, segment, voice}; with simple: {task}"},
    {"/aigc/narrate/pushtaskstatus", SignedIn, TaskStatus, "status only; changeNarrateTask push"},
    {"/aigc/narrate/updatevoicepath", SignedIn, TaskVoicePaths, "status only"},
    {"/aigc/narrate/tasklist", SignedIn, TaskList, "list of tasks, total"},
    {"/aigc/narrate/stoptask", SignedIn, TaskStop, "msg; cancelTask push"},
    {"/aigc/narrate/reclip", SignedIn, TaskReclip, "msg; clipTask push"},
    {"/aigc/narrate/deltask", SignedIn, TaskDelete, "status only"},
    {"/aigc/narrate/clippingcount", SignedIn, ClippingCount, "{count}"},
    {"/aigc/narrate/startallclipping", SignedIn, StartAllClipping, "{started}; clipTask pushes"},
    {"/aigc/narrate/segmentlist", SignedIn, SegmentList, "list of shots in playing order"},
    {"/aigc/narrate/segmentupdate", SignedIn, SegmentUpdate, "status only"},
    {"/aigc/narrate/segmentdel", SignedIn, SegmentDelete, "status only"},
    {"/aigc/narrate/addsegment", SignedIn, SegmentAdd, "{id}"},
    {"/aigc/narrate/sortsegment", SignedIn, SegmentSort, "status only"},
    {"/aigc/narrate/gethighlightlist", SignedIn, HighlightList, "{list: [summary text]}"},
    {"/aigc/narrate/generatesummary", SignedIn, GenerateSummary, "{summary}"},
    // Speech and voices
    {"/aigc/voice/gen", SignedIn, VoiceGen, "WAV bytes (refusals are not 200)"},
    {"/aigc/voice/list", SignedIn, VoiceList, "list of voices {id, name, pt, demo}, total"},
    {"/aigc/voice/get", SignedIn, VoiceGet, "one voice {id, name, pt, demo}"},
    {"/aigc/voice/clone", SignedIn, VoiceClone, "refused: no cloning engine here"},
    {"/aigc/voice/clonelist", SignedIn, VoiceCloneList, "status 200, empty list"},
    {"/aigc/voice/clonedelete", SignedIn, VoiceCloneDelete, "refused: nothing to delete"},
    // Models, styles, fonts
    {"/aigc/models/namelist", SignedIn, ModelList, "list of models {id, name}"},
    {"/aigc/models/channellist", SignedIn, ChannelList, "list of channels (none here)"},
    {"/aigc/config/subtitle", SignedIn, SubtitleStyles, "list of styles {id, color, stroke_color, stroke_width, bg_color}"},
    {"/aigc/config/fontlist", SignedIn, FontList, "list of fonts {id, name, font, filename, downurl, image}"},
};

// How deeply a request body may nest its lists and objects: the deepest
// record the application sends is a few levels deep.
constexpr int kMaxJsonDepth = 32;

// Whether the JSON text nests deeper than kMaxJsonDepth, found by counting
// brackets outside strings, before anything is decoded.
bool NestsTooDeep(std::string_view text) {
  // Lists and objects share one counter, and closers are not matched to their openers: unbalanced
  // text is left for the parser to refuse.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // A backslash takes the next character with it, so the escaped quote in "a\"[" does not end
      // the string and the bracket after it is not counted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The count rises before the test: 32 open levels pass, and the 33rd opening bracket ends
      // the scan.
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string BaseUrl(const http::Request& request) {
  std::string host = request.Header("host");
  return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

std::span<const Route> Table() { return kRoutes; }

// The match is exact: "/user/login" is found, "/user/login/" gives null. The pointer leads into
// the static table, so it stays valid and must not be freed.
const Route* Find(std::string_view path) {
  for (const auto& route : kRoutes) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

// The body is judged before the sign-in, so a malformed body on a SignedIn path is answered with
// status 1 even when the token has expired.
Reply Dispatch(Context& context, const Route& route, const http::Request& request) {
  if (request.bodyTooLarge) return Reply::Fail("请求内容过大");
  nlohmann::json body = nlohmann::json::object();
  if (!request.body.empty()) {
    if (NestsTooDeep(request.body)) return Reply::Fail("请求内容嵌套过深");
    // With false as the last argument the parser does not throw on bad text but returns a
    // discarded value, which the next line tests.
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return Reply::Fail("请求内容不是有效的 JSON");
    // A bare null counts as an empty body, and both reach the handler as {}; a list, string or
    // number is refused.
    if (body.is_null()) body = nlohmann::json::object();
    if (!body.is_object()) return Reply::Fail("请求内容应为 JSON 对象");
  }
  // The authorization header goes in whole as the token, with no scheme prefix cut off. The user
  // id stays 0 on Public paths.
  Call call{request, std::move(body), 0, request.Header("authorization"), BaseUrl(request)};
  if (route.access == SignedIn) {
    auto user = context.accounts.Authenticate(call.token);
    if (!user) return Reply{kSignInNeeded, user.error().message, {}, {}, {}, {}};
    call.userId = *user;
  }
  // A handler may throw, for instance on a JSON type mismatch. The detail goes to the log only;
  // the user gets a fixed message.
  try {
    return route.handler(context, call);
  } catch (const std::exception& e) {
    spdlog::error("处理 {} 时出错: {}", route.path, e.what());
    return Reply::Fail("服务处理请求时出错，请稍后重试");
  }
}

}  // namespace localservice::routes
