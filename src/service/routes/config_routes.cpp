// Script models, channels, subtitle styles, fonts and the transfer address.

#include <filesystem>
#include <fstream>

#include "common/base/path.h"
#include "service/routes/files.h"
#include "service/routes/routes.h"
#include "service/store/store.h"
#include "service/tasks/models.h"

namespace localservice::routes {

namespace {

// One caption look. A null stroke or background is sent as JSON null, so the client can tell
// "none" from a colour.
struct Style {
  const char* color;
  const char* stroke;  // nullptr: no outline colour
  int strokeWidth;
  const char* background;  // nullptr: no box
};

// A dozen styles: outlined text in common colours, then boxed captions.
constexpr Style kStyles[] = {
    {"#ffffff", "#000000", 2, nullptr}, {"#ffe600", "#000000", 2, nullptr}, {"#00e5ff", "#003344", 2, nullptr},
    {"#ff4d4f", "#ffffff", 2, nullptr}, {"#52c41a", "#0b3000", 2, nullptr}, {"#ffffff", "#ff2d7a", 3, nullptr},
    {"#000000", "#ffffff", 2, nullptr}, {"#ffd591", "#5c2d00", 2, nullptr}, {"#ffffff", nullptr, 0, "#000000"},
    {"#000000", nullptr, 0, "#ffe600"}, {"#ffffff", nullptr, 0, "#1677ff"}, {"#ffffff", nullptr, 0, "#ff4d4f"},
};

// One font that may be installed. The last part of `file` is also its public name in download
// addresses, so it must be unique in the table.
struct Font {
  const char* file;    // under /usr/share/fonts
  const char* family;  // the family inside the file
  const char* name;    // shown to the user
};

// CJK fonts of Debian's packages.
constexpr Font kFonts[] = {
    {"truetype/wqy/wqy-microhei.ttc", "WenQuanYi Micro Hei", "文泉驿微米黑"},
    {"truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei", "文泉驿正黑"},
    {"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC", "思源黑体"},
    {"opentype/noto/NotoSerifCJK-Regular.ttc", "Noto Serif CJK SC", "思源宋体"},
    {"truetype/arphic/uming.ttc", "AR PL UMing CN", "文鼎明体"},
    {"truetype/arphic/ukai.ttc", "AR PL UKai CN", "文鼎楷体"},
    {"truetype/droid/DroidSansFallbackFull.ttf", "Droid Sans Fallback", "Droid 黑体"},
};

constexpr const char* kFontRoot = "/usr/share/fonts";

}  // namespace

http::Response NotFound() { return http::Response{404, "text/plain; charset=utf-8", "not found", false}; }

// The file is read into memory in full before the response is built, so this suits small files
// such as fonts and demos.
http::Response FileResponse(const std::string& path, const std::string& contentType) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return NotFound();
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return http::Response{200, contentType, std::move(bytes), false};
}

// The requested name is only compared with the table and never joined to a path. "wqy-zenhei.ttc"
// finds truetype/wqy/wqy-zenhei.ttc, while a name that is not in the table gets a 404.
http::Response FontFile(const std::string& fileName) {
  for (const auto& font : kFonts) {
    auto path = std::filesystem::path(kFontRoot) / font.file;
    if (base::Utf8Text(path.filename()) == fileName) return FileResponse(path.string(), "font/collection");
  }
  return NotFound();
}

Reply ModelList(Context& context, const Call&) {
  nlohmann::json list = nlohmann::json::array();
  // The models are loaded anew from the data folder on each call, and only their id and name go to
  // the client.
  for (const auto& model : tasks::LoadModels(context.store.DataDir())) list.push_back({{"id", model.id}, {"name", model.name}});
  // Counted before the list is moved: a moved-from JSON value is null and has size 0, and the
  // order in which arguments are evaluated is not fixed.
  int64_t total = static_cast<int64_t>(list.size());
  return Reply::List(std::move(list), total);
}

// Succeeds with an empty list, so a client asking for channels gets a normal answer and not an
// error.
Reply ChannelList(Context&, const Call&) { return Reply::List(nlohmann::json::array(), 0); }

Reply SubtitleStyles(Context&, const Call&) {
  nlohmann::json list = nlohmann::json::array();
  // Ids are positions in kStyles counted from 1: the first outlined style is 1 and the first boxed
  // one is 9. Inserting or reordering rows changes which style an id means, so new styles belong
  // at the end.
  int64_t id = 1;
  for (const auto& style : kStyles) {
    list.push_back({{"id", id++},
                    {"color", style.color},
                    {"stroke_color", style.stroke ? nlohmann::json(style.stroke) : nlohmann::json(nullptr)},
                    {"stroke_width", style.strokeWidth},
                    {"bg_color", style.background ? nlohmann::json(style.background) : nlohmann::json(nullptr)}});
  }
  int64_t total = static_cast<int64_t>(list.size());
  return Reply::List(std::move(list), total);
}

Reply FontList(Context&, const Call& call) {
  nlohmann::json list = nlohmann::json::array();
  // Ids count only the fonts found. If just the second and fifth rows are installed they get 1 and
  // 2, so an id can differ between machines while the file name does not.
  int64_t id = 1;
  for (const auto& font : kFonts) {
    auto path = std::filesystem::path(kFontRoot) / font.file;
    std::error_code ec;
    // With the error code, a path that is missing or cannot be examined counts as not installed
    // instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    // This is the name FontFile looks for, so the download address below leads back to the same
    // table row.
    std::string fileName = path.filename().string();
    list.push_back({{"id", id++},
                    {"name", font.name},
                    {"font", font.family},
                    {"filename", fileName},
                    {"downurl", call.baseUrl + "/fonts/" + fileName},
                    {"image", ""}});
  }
  int64_t total = static_cast<int64_t>(list.size());
  return Reply::List(std::move(list), total);
}

Reply TransferUrl(Context&, const Call&) { return Reply::Fail("本地服务不提供中转地址"); }

}  // namespace localservice::routes
