// Agreements, help, news and the version.

#include "service/content/texts.h"
#include "service/routes/routes.h"

#ifndef ZENTACUT_VERSION
#error "ZENTACUT_VERSION must name the running version"
#endif

namespace localservice::routes {

Reply ProtocolByType(Context&, const Call& call) {
  // A missing or unusable type is looked up as 0; the content module decides which types exist.
  auto text = content::Agreement(IntOr(call.body, "type", 0));
  if (!text) return Reply::Fail("协议类型不正确");
  return Reply::Data({{"content", *text}});
}

Reply NewsList(Context&, const Call& call) {
  // Without a type the client gets type 1, the questions.
  int64_t type = IntOr(call.body, "type", 1);
  Paging paging = ReadPaging(call.body, 10);
  nlohmann::json list = nlohmann::json::array();
  int64_t total = 0;
  // A half-open window over the whole list: page 2 with size 10 has offset 10 and takes indexes 10
  // to 19. A page past the end gives an empty list, not an error.
  auto inPage = [&](int64_t index) { return index >= paging.Offset() && index < paging.Offset() + paging.size; };
  if (type == 1) {
    const auto& questions = content::Questions();
    // The total covers all entries, not just this page, so a client can work out the number of
    // pages.
    total = static_cast<int64_t>(questions.size());
    for (int64_t i = 0; i < total; ++i) {
      if (!inPage(i)) continue;
      const auto& q = questions[i];
      // The id is the position in the whole list, so index 10 is 11 on whichever page it appears.
      list.push_back({{"id", i + 1}, {"title", q.title}, {"url", q.url}, {"content", q.content}});
    }
  } else if (type == 2) {
    const auto& articles = content::Articles();
    total = static_cast<int64_t>(articles.size());
    for (int64_t i = 0; i < total; ++i) {
      if (!inPage(i)) continue;
      const auto& a = articles[i];
      // Only the introduction is listed; the article's own id is what NewsDetail needs to fetch
      // its content.
      list.push_back({{"id", a.id}, {"image", ""}, {"title", a.title}, {"introduce", a.introduce}});
    }
  } else {
    return Reply::Fail("资讯类型不正确");
  }
  return Reply::List(std::move(list), total);
}

// Looks among the articles only; questions already carry their content in the list.
Reply NewsDetail(Context&, const Call& call) {
  auto id = Int(call.body, "id");
  if (!id) return Reply::Fail(id.error());
  for (const auto& article : content::Articles()) {
    if (article.id == *id) return Reply::Data({{"title", article.title}, {"videourl", ""}, {"content", article.content}});
  }
  return Reply::Fail("文章不存在");
}

Reply Version(Context&, const Call&) {
  // The running version: a local service never offers an update.
  return Reply::Data({{"version", ZENTACUT_VERSION},
                      {"date", ""},
                      {"description", "当前已是最新版本"},
                      {"update_files", ""}});
}

}  // namespace localservice::routes
