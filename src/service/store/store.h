#pragma once
// The service's one SQLite database: WAL journal, foreign keys on, the
// versioned schema brought up to date when it opens. One connection serves
// the whole process; its lock is held for each unit of work, so a unit that
// changes several rows runs in one transaction without interleaving.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>

#include "common/base/result.h"

namespace localservice::store {

class Store {
 public:
  // Opens (or creates) DIR/service.db and runs the migrations it lacks.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dataDir);

  // Runs `work` with the database under the store's lock. Work returns a
  // Result; a SQLite exception becomes the error "数据库操作失败".
  template <class F>
  auto Run(F&& work) -> std::invoke_result_t<F, SQLite::Database&> {
    std::lock_guard lock(mutex_);
    try {
      return work(*db_);
    } catch (const std::exception& e) {
      spdlog::error("数据库操作失败: {}", e.what());
      return base::Fail("数据库操作失败");
    }
  }

  const std::string& DataDir() const { return dataDir_; }
  // The schema version now in force.
  int Version();

 private:
  Store(std::string dataDir, std::unique_ptr<SQLite::Database> db);

  std::string dataDir_;
  std::mutex mutex_;  // guards db_: one statement sequence at a time
  std::unique_ptr<SQLite::Database> db_;
};

// The migrations, in order; entry i brings the schema to version i + 1.
const std::vector<std::string>& Migrations();

// Seconds since the epoch, the unit of every stored time.
int64_t Now();
// The local time as "YYYY-MM-DD HH:MM:SS", for records the pages show.
std::string NowText();

}  // namespace localservice::store
