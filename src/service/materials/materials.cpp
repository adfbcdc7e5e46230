/*
 * Keeps each user's materials, classes and uploaded files in the database, and runs the video
 * analysis that fills a material in. An upload goes from a token to an open slot to a kept file,
 * and Parse then links kept files to a material and starts a background job under the material's
 * id. The job analyses the source or the uploaded pieces, joins the pieces into one result, saves
 * it and pushes the change to the user. Database changes come first and files are removed only
 * after the commit, so a rolled-back change never leaves a row naming a deleted file. Queries made
 * for a user also match on the user id, so another user's row looks the same as a missing one.
 */
#include "service/materials/materials.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "service/accounts/secrets.h"
#include "service/analysis/burned.h"

namespace localservice::materials {

namespace fs = std::filesystem;

namespace {

// MaterialJson reads these columns by position, 0 to 12, and Detail appends its own as number 13.
// A column added or moved here must be changed in both places.
constexpr const char* kColumns =
    "id, user_id, type, classid, remarks, path, parsetype, status, parsestatus, parsemessage, duration, created_at, "
    "subtitleband";
// Counted in bytes of the stored text, not in characters, so non-ASCII text reaches it sooner.
constexpr size_t kMaxText = 4096;

std::string UploadDir(const store::Store& store, int64_t user) {
  return base::Utf8Text(base::Utf8Path(store.DataDir()) / "uploads" / std::to_string(user));
}

// A file name's extension reduced to letters and digits, for stored names.
std::string SafeExtension(const std::string& name) {
  // "Clip.MP4" gives "mp4". Other characters are skipped rather than refused, at most eight are
  // kept, and a name with no usable extension gives "bin".
  std::string ext = base::Utf8Text(base::Utf8Path(name).extension());
  std::string safe;
  for (char c : ext.size() > 1 ? ext.substr(1) : "") {
    if (std::isalnum(static_cast<unsigned char>(c)) && safe.size() < 8) safe.push_back(static_cast<char>(std::tolower(c)));
  }
  return safe.empty() ? "bin" : safe;
}

// The stored name an upload address ends with.
std::string StoredName(const std::string& url) {
  // This undoes the address KeepUpload returns: "/api/file/ab12.mp4" gives "ab12.mp4". Text
  // without a slash is taken as the name itself.
  size_t slash = url.find_last_of('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Takes the upload rows of the user's materials chosen by `which` (?2 is
// `id`) out of the store; returns their files, which the caller removes once
// the change is committed.
std::vector<std::string> TakeUploads(SQLite::Database& db, int64_t user, const char* which, int64_t id) {
  // `which` goes into the SQL as it stands, so callers must pass fixed text and never user input.
  // Both statements use the same condition, so the names returned are those of the rows deleted.
  // Call it inside the caller's transaction, or a later failure would lose the rows.
  std::vector<std::string> files;
  SQLite::Statement query(db, fmt::format("SELECT stored_name FROM uploads WHERE user_id = ?1 AND {}", which));
  SQLite::Statement remove(db, fmt::format("DELETE FROM uploads WHERE user_id = ?1 AND {}", which));
  for (auto* statement : {&query, &remove}) {
    statement->bind(1, user);
    // A condition without ?2, as in ClearAll, has one parameter only, and binding a second would
    // throw.
    if (statement->getBindParameterCount() > 1) statement->bind(2, id);
  }
  // The names are read before the delete runs, since they are gone afterwards. A row whose upload
  // never completed has no stored name and so no file to remove.
  while (query.executeStep()) {
    std::string name = query.getColumn(0).getString();
    if (!name.empty()) files.push_back(std::move(name));
  }
  remove.exec();
  return files;
}

// Failures are only logged, because the rows are already gone and the caller's change stands. A
// file that does not exist is not an error to fs::remove and passes silently.
void RemoveUploadFiles(const std::string& dir, const std::vector<std::string>& files) {
  for (const auto& name : files) {
    std::error_code ec;
    fs::remove(base::Utf8Path(dir) / base::Utf8Path(name), ec);
    if (ec) spdlog::warn("删除上传文件失败 {}: {}", name, ec.message());
  }
}

// `sql` must take exactly two parameters, the row's id first and the user second.
bool Exists(SQLite::Database& db, const char* sql, int64_t id, int64_t user) {
  SQLite::Statement query(db, sql);
  SQLite::bind(query, id, user);
  return query.executeStep();
}

// The card's message after a good analysis: the first thing the user should
// know, else that the dialogue was read from the picture.
std::string DoneMessage(const analysis::Analysis& result) {
  if (!result.warnings.empty()) return result.warnings.front();
  if (result.subtitleSource == "picture") return fmt::format("已从画面识别字幕 {} 句", result.lines.size());
  return "";
}

// The stored band as the record's field: null when there is none, or when
// what is stored cannot be read.
nlohmann::json BandJson(const std::string& stored) {
  // Parsing with exceptions off gives a discarded value for bad text, which is not an object and
  // so becomes null like any other unexpected content.
  if (stored.empty()) return nullptr;
  nlohmann::json band = nlohmann::json::parse(stored, nullptr, false);
  return band.is_object() ? band : nlohmann::json(nullptr);
}

// The counterpart of BandJson: no band is stored as empty text, which BandJson turns back into
// null.
std::string StoredBand(const analysis::Analysis& result) {
  return result.band ? nlohmann::json(*result.band).dump() : std::string();
}

// The band of a film made of pieces: the band of the piece with the most
// lines read from the picture, widened by the other pieces' bands that
// overlap it (a logo found in one piece stays out).
void MergeBand(std::optional<analysis::SubtitleBand>& whole, size_t& wholeLines, const analysis::SubtitleBand& band,
               size_t lines) {
  // `wholeLines` is the weight of the band so far and grows with each merge. Say 80 to 90 with 40
  // lines meets 85 to 95 with 10 lines: the result is 80 to 95 with 50. A separate band at 5 to 10
  // with 45 lines then loses, as 45 is not more than 50.
  if (!whole) {
    whole = band;
    wholeLines = lines;
    return;
  }
  // The comparison is strict, so bands that only touch at an edge do not overlap.
  bool overlaps = band.top < whole->bottom && whole->top < band.bottom;
  // A separate band with more lines replaces the old one outright, and an equal count keeps the
  // earlier band.
  if (lines > wholeLines && !overlaps) {
    whole = band;
    wholeLines = lines;
    return;
  }
  if (!overlaps) return;
  whole->top = std::min(whole->top, band.top);
  whole->bottom = std::max(whole->bottom, band.bottom);
  whole->confidence = std::max(whole->confidence, band.confidence);
  wholeLines += lines;
}

// Adds the analysis of the next uploaded piece to that of the pieces before
// it: times move by the length so far, and the piece's start is a cut.
void AddPiece(analysis::Analysis& whole, analysis::Analysis part, size_t& bandLines) {
  // After a first piece of 10 seconds, a cut at 2 in the next piece lands at 12 and a line from 3
  // to 4 at 13 to 14, with a cut added at 10. The first piece has offset 0 and adds no cut of its
  // own. Pieces must therefore be added in playing order.
  double offset = whole.duration;
  if (offset > 0) whole.cuts.push_back(offset);
  for (double cut : part.cuts) whole.cuts.push_back(offset + cut);
  for (analysis::DialogueLine& line : part.lines) {
    line.start += offset;
    line.end += offset;
    whole.lines.push_back(std::move(line));
  }
  // One piece with a band is enough to mark the whole as read from the picture. Moving the lines
  // out above emptied the elements but not the vector, so its size is still the line count.
  if (part.band) {
    MergeBand(whole.band, bandLines, *part.band, part.lines.size());
    whole.subtitleSource = "picture";
  }
  // Pieces of one film tend to raise the same warning, so each text is kept once, in order of
  // first appearance. The order matters, as DoneMessage shows only the first.
  for (std::string& warning : part.warnings) {
    if (std::find(whole.warnings.begin(), whole.warnings.end(), warning) == whole.warnings.end()) {
      whole.warnings.push_back(std::move(warning));
    }
  }
  // The length may grow only after the times above were shifted by the old one. Width and height
  // end up as those of the last piece.
  whole.duration += part.duration;
  whole.width = part.width;
  whole.height = part.height;
}

}  // namespace

// The statement must select kColumns first, in that order, and already stand on a row. Further
// columns after them are ignored, which lets Detail reuse this.
nlohmann::json MaterialJson(SQLite::Statement& row) {
  return {{"id", row.getColumn(0).getInt64()},
          {"userid", row.getColumn(1).getInt64()},
          {"type", row.getColumn(2).getInt()},
          {"classid", row.getColumn(3).getInt64()},
          {"remarks", row.getColumn(4).getString()},
          {"path", row.getColumn(5).getString()},
          {"parsetype", row.getColumn(6).getInt()},
          {"status", row.getColumn(7).getInt()},
          {"parsestatus", row.getColumn(8).getInt()},
          {"parsemessage", row.getColumn(9).getString()},
          {"parsedata", ""},
          {"duration", row.getColumn(10).getDouble()},
          {"created_at", row.getColumn(11).getString()},
          {"subtitleband", BandJson(row.getColumn(12).getString())}};
}

Materials::Materials(store::Store& store, push::Hub& hub, jobs::Jobs& jobs, Settings settings)
    : store_(store), hub_(hub), jobs_(jobs), settings_(settings) {}

base::Result<std::pair<nlohmann::json, int64_t>> Materials::List(int64_t user, const ListQuery& query) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<std::pair<nlohmann::json, int64_t>> {
    // An empty keyword or a class of 0 switches its filter off. instr looks for a plain substring,
    // so "%" and "_" in a keyword have no special meaning. The numbered parameters let one value
    // serve several places, and both statements share the text so that the total matches the
    // unpaged list.
    std::string where = "user_id = ?1 AND (?2 = '' OR instr(remarks, ?2) > 0 OR instr(path, ?2) > 0) AND (?3 = 0 OR classid = ?3)";
    SQLite::Statement count(db, "SELECT count(*) FROM materials WHERE " + where);
    SQLite::Statement rows(db, fmt::format("SELECT {} FROM materials WHERE {} ORDER BY id DESC LIMIT ?4 OFFSET ?5", kColumns, where));
    SQLite::bind(count, user, query.keyword, query.classid);
    SQLite::bind(rows, user, query.keyword, query.classid, query.size, query.offset);
    count.executeStep();
    int64_t total = count.getColumn(0).getInt64();
    nlohmann::json list = nlohmann::json::array();
    while (rows.executeStep()) list.push_back(MaterialJson(rows));
    return std::pair{std::move(list), total};
  });
}

base::Result<int64_t> Materials::Add(int64_t user, const NewMaterial& material) {
  if (material.path.empty()) return base::Fail("请选择视频文件");
  if (material.path.size() > kMaxText || material.remarks.size() > kMaxText) return base::Fail("视频路径或备注过长");
  return store_.Run([&](SQLite::Database& db) -> base::Result<int64_t> {
    // Class 0 means no class and needs no row. Any other class must belong to the same user.
    if (material.classid != 0 && !Exists(db, "SELECT 1 FROM classes WHERE id = ? AND user_id = ?", material.classid, user)) {
      return base::Fail("分类不存在");
    }
    SQLite::Statement duplicate(db, "SELECT 1 FROM materials WHERE user_id = ? AND path = ?");
    SQLite::bind(duplicate, user, material.path);
    // A path counts as a duplicate only within one user's materials, so two users may add the same
    // one.
    if (duplicate.executeStep()) return base::Fail("该视频已存在");
    SQLite::Statement insert(db,
        "INSERT INTO materials(user_id, classid, type, remarks, path, parsetype, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
    // Every parse type other than 2 is stored as 1, so unexpected values never reach the table.
    SQLite::bind(insert, user, material.classid, material.type, material.remarks, material.path,
                 material.parsetype == 2 ? 2 : 1, store::NowText());
    insert.exec();
    return db.getLastInsertRowid();
  });
}

base::Status Materials::Delete(int64_t user, int64_t id) {
  std::vector<std::string> uploads;
  auto deleted = store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Transaction transaction(db);
    uploads = TakeUploads(db, user, "material_id = ?2", id);
    SQLite::Statement remove(db, "DELETE FROM materials WHERE id = ? AND user_id = ?");
    SQLite::bind(remove, id, user);
    // Returning without a commit makes the transaction's destructor roll back, which restores the
    // upload rows taken just above. `uploads` still holds their names then, so the error check
    // below must come before the files are removed.
    if (remove.exec() == 0) return base::Fail("素材不存在");
    transaction.commit();
    return {};
  });
  if (!deleted) return deleted;
  // Only the owner's delete reaches here: its analysis stops with it.
  jobs_.Cancel(id);
  RemoveUploadFiles(UploadDir(store_, user), uploads);
  return {};
}

base::Status Materials::ClearAll(int64_t user) {
  std::vector<std::string> uploads;
  std::vector<int64_t> ids;
  auto cleared = store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Transaction transaction(db);
    // Uploads not yet linked to a material stay, since they may belong to a submission still to
    // come. This condition has no ?2, so the 0 is never bound.
    uploads = TakeUploads(db, user, "material_id IS NOT NULL", 0);
    // The ids are collected before the delete, because the jobs are cancelled by id after the
    // commit. Having no materials at all is a success here, unlike in Delete.
    SQLite::Statement owned(db, "SELECT id FROM materials WHERE user_id = ?");
    SQLite::bind(owned, user);
    while (owned.executeStep()) ids.push_back(owned.getColumn(0).getInt64());
    // Tasks and their shots go with their materials (foreign keys cascade).
    SQLite::Statement remove(db, "DELETE FROM materials WHERE user_id = ?");
    SQLite::bind(remove, user);
    remove.exec();
    transaction.commit();
    return {};
  });
  if (!cleared) return cleared;
  for (int64_t id : ids) jobs_.Cancel(id);
  RemoveUploadFiles(UploadDir(store_, user), uploads);
  return {};
}

base::Status Materials::Update(int64_t user, int64_t id, const std::optional<std::string>& remarks,
                               const std::optional<std::string>& path) {
  // Remarks may be cleared to empty text, but a given path may not be empty. An absent value
  // passes and leaves its column alone.
  if ((remarks && remarks->size() > kMaxText) || (path && (path->empty() || path->size() > kMaxText))) {
    return base::Fail("视频路径或备注不正确");
  }
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement update(db,
        "UPDATE materials SET remarks = coalesce(?, remarks), path = coalesce(?, path) WHERE id = ? AND user_id = ?");
    // Binding without a value sets NULL, and coalesce then keeps the column's present content.
    if (remarks) update.bind(1, *remarks); else update.bind(1);
    if (path) update.bind(2, *path); else update.bind(2);
    update.bind(3, id);
    update.bind(4, user);
    // SQLite counts matched rows even if their values stay the same, so zero means the material is
    // missing or not the user's.
    if (update.exec() == 0) return base::Fail("素材不存在");
    return {};
  });
}

base::Result<nlohmann::json> Materials::Detail(int64_t user, int64_t id, bool simple) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<nlohmann::json> {
    SQLite::Statement query(db, fmt::format("SELECT {}, scripts FROM materials WHERE id = ? AND user_id = ?", kColumns));
    SQLite::bind(query, id, user);
    if (!query.executeStep()) return base::Fail("素材不存在");
    nlohmann::json detail = {{"video", MaterialJson(query)}};
    // Column 13 follows the thirteen of kColumns, numbered 0 to 12. Text that cannot be parsed
    // becomes an empty array on the next line, so one damaged record does not fail the whole
    // request.
    if (!simple) detail["scripts"] = nlohmann::json::parse(query.getColumn(13).getString(), nullptr, false);
    if (detail.contains("scripts") && detail["scripts"].is_discarded()) detail["scripts"] = nlohmann::json::array();
    return detail;
  });
}

base::Result<nlohmann::json> Materials::Classes(int64_t user) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<nlohmann::json> {
    SQLite::Statement query(db, "SELECT id, name FROM classes WHERE user_id = ? ORDER BY id");
    SQLite::bind(query, user);
    nlohmann::json list = nlohmann::json::array();
    while (query.executeStep()) list.push_back({{"id", query.getColumn(0).getInt64()}, {"name", query.getColumn(1).getString()}});
    return list;
  });
}

// Without an id this creates a class, with one it renames it, and either way the class's id is
// returned. The length limit counts bytes.
base::Result<int64_t> Materials::SaveClass(int64_t user, std::optional<int64_t> id, const std::string& name) {
  if (name.empty()) return base::Fail("请输入分类名称");
  if (name.size() > 200) return base::Fail("分类名称过长");
  return store_.Run([&](SQLite::Database& db) -> base::Result<int64_t> {
    if (!id) {
      SQLite::Statement insert(db, "INSERT INTO classes(user_id, name) VALUES(?, ?)");
      SQLite::bind(insert, user, name);
      insert.exec();
      return db.getLastInsertRowid();
    }
    SQLite::Statement update(db, "UPDATE classes SET name = ? WHERE id = ? AND user_id = ?");
    SQLite::bind(update, name, *id, user);
    if (update.exec() == 0) return base::Fail("分类不存在");
    return *id;
  });
}

base::Status Materials::DeleteClass(int64_t user, int64_t id) {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Transaction transaction(db);
    SQLite::Statement remove(db, "DELETE FROM classes WHERE id = ? AND user_id = ?");
    SQLite::bind(remove, id, user);
    if (remove.exec() == 0) return base::Fail("分类不存在");
    // Materials of the deleted class fall back to 0, meaning no class. Both changes share the
    // transaction, so no material is left pointing at a class that is gone.
    SQLite::Statement release(db, "UPDATE materials SET classid = 0 WHERE classid = ? AND user_id = ?");
    SQLite::bind(release, id, user);
    release.exec();
    transaction.commit();
    return {};
  });
}

base::Result<std::string> Materials::NewUploadToken(int64_t user, int64_t type, const std::string& fileName,
                                                    int64_t size) {
  if (type != kUploadSound && type != kUploadPicture) return base::Fail("上传类型不正确");
  // Only the last part of the path is kept: "a/b/clip.mp4" gives "clip.mp4", while "a/b/" gives an
  // empty name and is refused.
  std::string name = base::Utf8Text(base::Utf8Path(fileName).filename());
  if (name.empty() || name.size() > 255) return base::Fail("文件名不正确");
  if (size <= 0) return base::Fail("文件为空");
  if (size > settings_.maxUploadBytes) {
    // Shifting by 20 bits turns bytes into whole megabytes of 1048576 bytes, so 2147483648 is
    // shown as 2048. A fraction is cut off.
    return base::Fail("文件过大，单个文件不能超过 {} MB", settings_.maxUploadBytes >> 20);
  }
  std::string token = accounts::RandomHex(32);
  auto stored = store_.Run([&](SQLite::Database& db) -> base::Status {
    // Each new token clears the user's expired ones that were never used. Rows that already name a
    // file are kept past their expiry, because materials link to them.
    SQLite::Statement expired(db, "DELETE FROM uploads WHERE user_id = ? AND stored_name = '' AND expires_at <= ?");
    SQLite::bind(expired, user, store::Now());
    expired.exec();
    SQLite::Statement insert(db,
        "INSERT INTO uploads(user_id, token_hash, upload_type, file_name, declared_size, expires_at) VALUES(?, ?, ?, ?, ?, ?)");
    // Only the token's hash is stored; the token itself leaves through the return value and cannot
    // be read back from the database. Lookups hash what the client presents and compare.
    SQLite::bind(insert, user, accounts::Sha256Hex(token), type, name, size, store::Now() + kUploadTokenSeconds);
    insert.exec();
    return {};
  });
  if (!stored) return base::Fail(stored.error());
  return token;
}

// Looks the declared size up without using the token. An unknown, expired or spent token and a
// failed query all give no value, so the caller cannot tell them apart.
std::optional<int64_t> Materials::UploadSize(const std::string& token) {
  if (token.empty()) return std::nullopt;
  auto size = store_.Run([&](SQLite::Database& db) -> base::Result<std::optional<int64_t>> {
    SQLite::Statement query(db, "SELECT declared_size FROM uploads WHERE token_hash = ? AND stored_name = '' AND expires_at > ?");
    SQLite::bind(query, accounts::Sha256Hex(token), store::Now());
    if (!query.executeStep()) return std::nullopt;
    return query.getColumn(0).getInt64();
  });
  return size ? *size : std::nullopt;
}

base::Result<UploadSlot> Materials::OpenUpload(const std::string& token) {
  auto slot = store_.Run([&](SQLite::Database& db) -> base::Result<UploadSlot> {
    SQLite::Statement query(db,
        "SELECT id, user_id, upload_type, declared_size, file_name FROM uploads WHERE token_hash = ? AND stored_name = '' AND expires_at > ?");
    SQLite::bind(query, accounts::Sha256Hex(token), store::Now());
    if (!query.executeStep()) return base::Fail("上传凭证无效或已过期");
    // `storedName` carries just the cleaned extension out of the query; the full name is built
    // from it below.
    return UploadSlot{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64(),
                      query.getColumn(3).getInt64(), SafeExtension(query.getColumn(4).getString()), ""};
  });
  if (!slot) return slot;
  // "mp4" becomes random hex followed by ".mp4". The token is not spent here, so it may be opened
  // more than once, and the random part keeps those attempts from writing to the same file.
  slot->storedName = accounts::RandomHex(16) + "." + slot->storedName;
  slot->folder = UploadDir(store_, slot->user);
  std::error_code ec;
  fs::create_directories(base::Utf8Path(slot->folder), ec);
  if (ec) return base::Fail("保存上传文件失败");
  return slot;
}

base::Result<std::string> Materials::KeepUpload(const UploadSlot& slot, const std::string& partial,
                                                const std::string& baseUrl) {
  fs::path target = base::Utf8Path(slot.folder) / base::Utf8Path(slot.storedName);
  std::error_code ec;
  // The file is moved into place before the row names it, so a named upload already has its file.
  // A rename does not copy between file systems, so `partial` should lie on the same one as the
  // target.
  fs::rename(base::Utf8Path(partial), target, ec);
  if (ec) return base::Fail("保存上传文件失败");
  auto spent = store_.Run([&](SQLite::Database& db) -> base::Status {
    // Spending and naming the file is one change: a retry of the same
    // upload finds the token spent.
    SQLite::Statement update(db, "UPDATE uploads SET stored_name = ? WHERE id = ? AND stored_name = ''");
    SQLite::bind(update, slot.storedName, slot.id);
    // The update matches only while the row has no name. Of two uploads finishing with one token,
    // the first changes the row and the second changes none and is refused.
    if (update.exec() == 0) return base::Fail("上传凭证已使用");
    return {};
  });
  if (!spent) {
    // No row names this file, so nothing else would ever remove it.
    fs::remove(target, ec);
    return base::Fail(spent.error());
  }
  return fmt::format("{}/api/file/{}", baseUrl, slot.storedName);
}

base::Status Materials::Parse(int64_t user, int64_t id, const std::vector<UploadedFile>& videos,
                              const std::vector<UploadedFile>& audio) {
  std::string source;
  std::vector<std::string> pieces;
  std::vector<std::string> replaced;
  auto checked = store_.Run([&](SQLite::Database& db) -> base::Status {
    // Every early return below rolls back, so a submission with one bad file leaves the links and
    // the earlier files as they were.
    SQLite::Transaction transaction(db);
    SQLite::Statement material(db, "SELECT path, parsestatus FROM materials WHERE id = ? AND user_id = ?");
    SQLite::bind(material, id, user);
    if (!material.executeStep()) return base::Fail("素材不存在");
    source = material.getColumn(0).getString();
    // A shared service never reads a path a member names: only what the
    // member uploaded.
    if (!settings_.readLocalSources && videos.empty()) return base::Fail("请先上传视频文件后再解析");
    // The files of an earlier submission give way to this one's: they are
    // taken out first, and this submission's files linked afterwards.
    std::set<std::string> earlier;
    SQLite::Statement linked(db, "SELECT stored_name FROM uploads WHERE user_id = ? AND material_id = ?");
    SQLite::bind(linked, user, id);
    while (linked.executeStep()) earlier.insert(linked.getColumn(0).getString());
    for (const auto* files : {&videos, &audio}) {
      for (const auto& file : *files) {
        // An unlinked upload reads as 0. A file may be new or already linked to this material, but
        // not to another one, whose deletion would take it away.
        SQLite::Statement owner(db, "SELECT coalesce(material_id, 0) FROM uploads WHERE user_id = ? AND stored_name = ?");
        SQLite::bind(owner, user, StoredName(file.url));
        if (!owner.executeStep()) return base::Fail("上传的文件不存在: {}", file.url);
        int64_t belongsTo = owner.getColumn(0).getInt64();
        if (belongsTo != 0 && belongsTo != id) return base::Fail("上传的文件属于其他素材: {}", file.url);
        SQLite::Statement link(db, "UPDATE uploads SET material_id = ? WHERE user_id = ? AND stored_name = ?");
        SQLite::bind(link, id, user, StoredName(file.url));
        link.exec();
        // What remains in the set is what this submission no longer uses. With a and b linked
        // earlier and b and c submitted now, b stays, c is linked and a is removed.
        earlier.erase(StoredName(file.url));
        // Pieces keep the order in which the videos were given, which AddPiece relies on for its
        // times. Audio files are linked to the material but not passed on to the analysis.
        if (files == &videos) {
          fs::path piece = base::Utf8Path(UploadDir(store_, user)) / base::Utf8Path(StoredName(file.url));
          pieces.push_back(base::Utf8Text(piece));
        }
      }
    }
    for (const auto& name : earlier) {
      SQLite::Statement remove(db, "DELETE FROM uploads WHERE user_id = ? AND stored_name = ?");
      SQLite::bind(remove, user, name);
      remove.exec();
      replaced.push_back(name);
    }
    // The running state is saved together with the links and before the job starts, so
    // RecoverAfterRestart can find an analysis that was cut short.
    SQLite::Statement update(db, "UPDATE materials SET status = 1, parsestatus = 1, parsemessage = '' WHERE id = ? AND user_id = ?");
    SQLite::bind(update, id, user);
    update.exec();
    transaction.commit();
    return {};
  });
  if (!checked) return checked;
  // An earlier analysis may still be reading the pieces about to go.
  jobs_.Cancel(id);
  RemoveUploadFiles(UploadDir(store_, user), replaced);
  // Sent before the job starts, so that this notice cannot arrive after the job's own result and
  // hide it.
  hub_.Send(user, "changeMaterial", {{"id", id}, {"status", 1}, {"parsestatus", kParseRunning}, {"parsemessage", ""}});
  // The emptied source tells RunAnalysis to use the pieces only. The check inside the transaction
  // has already made sure that there are some.
  if (!settings_.readLocalSources) source.clear();
  // The job outlives this call, so it captures copies and not references.
  jobs_.Start(id, [this, user, id, source, pieces](std::stop_token stop) { RunAnalysis(user, id, source, pieces, stop); });
  return {};
}

void Materials::RunAnalysis(int64_t user, int64_t id, std::string source, std::vector<std::string> pieces,
                            std::stop_token stop) {
  // The source itself when it may be read and this machine can read it (its
  // subtitle stream and the subtitle file beside it come along); otherwise
  // the uploaded pieces. An empty source may not be read.
  std::error_code ec;
  // With no pieces the source is analysed even if it is not a readable file, so that the analysis
  // itself supplies the error shown to the user.
  if (pieces.empty() || (!source.empty() && fs::is_regular_file(base::Utf8Path(source), ec))) {
    auto result = analysis::Analyse(source, stop);
    // After a stop request the result is discarded, since a newer submission or a deletion now
    // decides the material's state.
    if (!stop.stop_requested()) Finish(user, id, result);
    return;
  }
  analysis::Analysis whole;
  size_t bandLines = 0;
  for (const auto& piece : pieces) {
    auto part = analysis::Analyse(piece, stop);
    // Stopped: the material was deleted or submitted again, whose pieces
    // may be gone already; the newer state is not overwritten.
    if (stop.stop_requested()) return;
    // One failed piece fails the whole material; the pieces already added are dropped and no
    // partial result is saved.
    if (!part) return Finish(user, id, base::Fail(part.error()));
    AddPiece(whole, std::move(*part), bandLines);
  }
  // A line on screen where one piece ends and the next begins was read in
  // both.
  if (whole.band) whole.lines = analysis::MergeRepeats(std::move(whole.lines), 0.6);
  Finish(user, id, whole);
}

// Ends an analysis, good or failed, by saving it and then pushing the same values to the user. A
// result that could not be saved is not announced, so clients never show a state the database
// lacks.
void Materials::Finish(int64_t user, int64_t id, const base::Result<analysis::Analysis>& result) {
  nlohmann::json change = {{"id", id}};
  auto saved = store_.Run([&](SQLite::Database& db) -> base::Status {
    SQLite::Statement update(db,
        "UPDATE materials SET parsestatus = ?, parsemessage = ?, duration = ?, analysis = ?, scripts = ?, subtitleband = ? "
        "WHERE id = ? AND user_id = ?");
    if (result) {
      SQLite::bind(update, kParseDone, DoneMessage(*result), result->duration, nlohmann::json(*result).dump(),
                   analysis::ScriptsJson(result->lines).dump(), StoredBand(*result), id, user);
    } else {
      // A failure also replaces the duration, analysis and scripts of an earlier good run, so old
      // results are not taken for those of the new submission.
      SQLite::bind(update, kParseFailed, "解析失败: " + result.error().message, 0.0, "{}", "[]", "", id, user);
    }
    update.exec();
    return {};
  });
  if (!saved) return;
  if (result) {
    change["parsestatus"] = kParseDone;
    change["duration"] = result->duration;
    change["parsemessage"] = DoneMessage(*result);
    // The band goes through its stored form, so the push has the same shape as the field
    // MaterialJson returns.
    change["subtitleband"] = BandJson(StoredBand(*result));
    // Cuts lie between shots, so 3 cuts make 4 shots, and a film without cuts is one shot.
    spdlog::info("素材 {} 解析完成: {:.1f} 秒, {} 个镜头, {} 句台词", id, result->duration, result->cuts.size() + 1,
                 result->lines.size());
  } else {
    change["parsestatus"] = kParseFailed;
    change["parsemessage"] = "解析失败: " + result.error().message;
    change["subtitleband"] = nullptr;
    spdlog::warn("素材 {} 解析失败: {}", id, result.error().message);
  }
  hub_.Send(user, "changeMaterial", change);
}

// Jobs live only in memory, so a row still marked as running at startup has no job behind it and
// is set to failed for the user to submit again. Call this before the first Parse, as it would
// mark live analyses of every user as failed too.
base::Status Materials::RecoverAfterRestart() {
  return store_.Run([&](SQLite::Database& db) -> base::Status {
    db.exec("UPDATE materials SET parsestatus = 3, parsemessage = '服务重启，解析被中断，请重新提交' WHERE parsestatus = 1");
    return {};
  });
}

base::Result<analysis::Analysis> Materials::AnalysisOf(int64_t user, int64_t id) {
  return store_.Run([&](SQLite::Database& db) -> base::Result<analysis::Analysis> {
    SQLite::Statement query(db, "SELECT parsestatus, analysis FROM materials WHERE id = ? AND user_id = ?");
    SQLite::bind(query, id, user);
    if (!query.executeStep()) return base::Fail("素材不存在");
    // The state is checked before the stored text is read, because a running or failed material
    // may hold an old or empty analysis that still parses.
    if (query.getColumn(0).getInt() != kParseDone) return base::Fail("请先解析视频");
    auto json = nlohmann::json::parse(query.getColumn(1).getString(), nullptr, false);
    if (json.is_discarded()) return base::Fail("素材分析结果已损坏，请重新解析");
    return json.get<analysis::Analysis>();
  });
}

}  // namespace localservice::materials
