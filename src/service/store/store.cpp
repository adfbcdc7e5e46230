#include "service/store/store.h"

#include <chrono>
#include <filesystem>

#include <fmt/chrono.h>

#include "common/base/path.h"

namespace localservice::store {

namespace {

base::Status Migrate(SQLite::Database& db) {
  int version = db.execAndGet("PRAGMA user_version").getInt();
  const auto& steps = Migrations();
  if (version > static_cast<int>(steps.size())) {
    return base::Fail("数据库版本 {} 高于本服务支持的版本 {}", version, steps.size());
  }
  // Step i and its version number commit together: at version 3 the loop starts with steps[3] and
  // sets user_version to 4. A step that throws is rolled back with its transaction, so the next
  // open tries it again.
  for (size_t i = static_cast<size_t>(version); i < steps.size(); ++i) {
    SQLite::Transaction transaction(db);
    db.exec(steps[i]);
    db.exec(fmt::format("PRAGMA user_version = {}", i + 1));
    transaction.commit();
    spdlog::info("数据库已升级到版本 {}", i + 1);
  }
  return {};
}

}  // namespace

Store::Store(std::string dataDir, std::unique_ptr<SQLite::Database> db)
    : dataDir_(std::move(dataDir)), db_(std::move(db)) {}

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& dataDir) {
  const std::filesystem::path folder = base::Utf8Path(dataDir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::Fail("无法创建数据目录 {}: {}", dataDir, ec.message());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  try {
    auto db = std::make_unique<SQLite::Database>(base::Utf8Text(folder / "service.db"),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
    // An administration command may hold the write lock for a moment.
    db->setBusyTimeout(5000);
    db->exec("PRAGMA journal_mode = WAL");
    // SQLite enforces foreign keys per connection, and the schema's ON DELETE CASCADE clauses do
    // nothing without this.
    db->exec("PRAGMA foreign_keys = ON");
    db->exec("PRAGMA synchronous = NORMAL");
    if (auto migrated = Migrate(*db); !migrated) return base::Fail(migrated.error());
    return std::unique_ptr<Store>(new Store(dataDir, std::move(db)));
  } catch (const std::exception& e) {
    return base::Fail("无法打开数据库: {}", e.what());
  }
}

int Store::Version() {
  std::lock_guard lock(mutex_);
  return db_->execAndGet("PRAGMA user_version").getInt();
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", local);
}

}  // namespace localservice::store
