#pragma once
// The service's contract in one table: every path the application and its
// page send, who may call it, the handler that answers it and the record it
// answers with. Every path is a POST with a JSON body.

#include <span>
#include <string>
#include <string_view>

#include "service/routes/call.h"
#include "service/routes/reply.h"

namespace localservice::routes {

enum class Access {
  Public,    // answers without a sign-in (and never with 99)
  SignedIn,  // a missing or expired sign-in is answered with 99
};

using Handler = Reply (*)(Context& context, const Call& call);

struct Route {
  std::string_view path;
  Access access;
  Handler handler;
  std::string_view record;  // what a success carries, for the reader
};

std::span<const Route> Table();
// The address a request reached the service at, as the caller wrote it.
std::string BaseUrl(const http::Request& request);
const Route* Find(std::string_view path);

// Answers one POST of the table: reads the body, checks the sign-in, runs the
// handler; anything unexpected becomes status 1 with a message.
Reply Dispatch(Context& context, const Route& route, const http::Request& request);

// The handlers, one file per area.
Reply Login(Context&, const Call&);
Reply GetCaptcha(Context&, const Call&);
Reply CheckCaptcha(Context&, const Call&);
Reply GetSmsCode(Context&, const Call&);
Reply Register(Context&, const Call&);
Reply ResetPassword(Context&, const Call&);
Reply CheckSignIn(Context&, const Call&);
Reply UserInfo(Context&, const Call&);
Reply Logout(Context&, const Call&);

Reply ProtocolByType(Context&, const Call&);
Reply NewsList(Context&, const Call&);
Reply NewsDetail(Context&, const Call&);
Reply Version(Context&, const Call&);
Reply TransferUrl(Context&, const Call&);

Reply MaterialList(Context&, const Call&);
Reply MaterialAdd(Context&, const Call&);
Reply MaterialDelete(Context&, const Call&);
Reply MaterialClearAll(Context&, const Call&);
Reply MaterialUpdate(Context&, const Call&);
Reply MaterialDetail(Context&, const Call&);
Reply MaterialParse(Context&, const Call&);
Reply ClassList(Context&, const Call&);
Reply ClassSave(Context&, const Call&);
Reply ClassDelete(Context&, const Call&);
Reply UploadToken(Context&, const Call&);

Reply TaskAdd(Context&, const Call&);
Reply TaskGet(Context&, const Call&);
Reply TaskStatus(Context&, const Call&);
Reply TaskVoicePaths(Context&, const Call&);
Reply TaskList(Context&, const Call&);
Reply TaskStop(Context&, const Call&);
Reply TaskReclip(Context&, const Call&);
Reply TaskDelete(Context&, const Call&);
Reply ClippingCount(Context&, const Call&);
Reply StartAllClipping(Context&, const Call&);
Reply SegmentList(Context&, const Call&);
Reply SegmentUpdate(Context&, const Call&);
Reply SegmentDelete(Context&, const Call&);
Reply SegmentAdd(Context&, const Call&);
Reply SegmentSort(Context&, const Call&);
Reply HighlightList(Context&, const Call&);
Reply GenerateSummary(Context&, const Call&);

Reply VoiceGen(Context&, const Call&);
Reply VoiceList(Context&, const Call&);
Reply VoiceGet(Context&, const Call&);
Reply VoiceClone(Context&, const Call&);
Reply VoiceCloneList(Context&, const Call&);
Reply VoiceCloneDelete(Context&, const Call&);

Reply ModelList(Context&, const Call&);
Reply ChannelList(Context&, const Call&);
Reply SubtitleStyles(Context&, const Call&);
Reply FontList(Context&, const Call&);

}  // namespace localservice::routes
