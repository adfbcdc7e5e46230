// List and detail answers of the local service for one user with 10,000
// materials and 100,000 segments: HTTP round trips (p50, p99) against
// SQLite's own time for the same rows, measured in one run.
//   ninja -C build store_bench && build/bench/localservice/store_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "service/accounts/accounts.h"
#include "service/program/service.h"
#include "common/util/md5.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both figures are in milliseconds, taken from the samples of one Measure call.
struct Spread {
  double p50 = 0;
  double p99 = 0;
};

// Times each run separately and picks the percentiles by index from the sorted samples, without
// interpolation: 300 runs give times[150] and times[297], so two slower samples lie above p99.
// `runs` must be at least 1, since an empty vector has no element to index.
Spread Measure(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

void Report(const char* what, Spread http, Spread sqlite) {
  // The floor of 1e-6 ms keeps the ratio finite if the SQLite median comes out as zero.
  std::printf("%-22s http p50 %7.3f ms  p99 %7.3f ms | sqlite p50 %7.3f ms  p99 %7.3f ms | ratio p50 %.1fx\n", what,
              http.p50, http.p99, sqlite.p50, sqlite.p99, http.p50 / std::max(sqlite.p50, 1e-6));
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "zentacut-store-bench";
  // Starts from an empty folder, because the queries below ask for id 5000 and rely on ids
  // counting up from the first insert.
  std::filesystem::remove_all(dir);
  localservice::Options options;
  options.dataDir = dir.string();
  options.desktopNotifications = false;
  auto service = localservice::Service::Start(options);
  if (!service) return std::fprintf(stderr, "%s\n", service.error().message.c_str()), 1;
  auto& accounts = (*service)->Accounts();
  (void)accounts.AddUser("13800138000", "pw");
  // Login takes the MD5 of the password, while AddUser took it plain. The result supplies both the
  // user id that owns the rows and the token for the HTTP requests.
  auto signIn = accounts.Login("13800138000", util::MD5("pw"), "127.0.0.1");
  if (!signIn) return 1;

  // Rows straight into the database, as many months of use would leave them.
  SQLite::Database db((dir / "service.db").string(), SQLite::OPEN_READWRITE);
  {
    // One transaction covers all 120,000 inserts (10,000 materials, each with one task and ten
    // segments), so SQLite commits once instead of after every row.
    SQLite::Transaction transaction(db);
    SQLite::Statement material(db, "INSERT INTO materials(user_id, remarks, path, parsestatus, created_at) VALUES(?, ?, ?, 2, '2026-01-01')");
    SQLite::Statement task(db, "INSERT INTO tasks(user_id, videoid, status, created_at) VALUES(?, ?, 'SUCCESS', '2026-01-01')");
    // "end" is quoted because END is an SQL keyword.
    SQLite::Statement segment(db, "INSERT INTO segments(user_id, taskid, sort, start, \"end\", narration) VALUES(?, ?, ?, ?, ?, '一句解说词')");
    for (int m = 1; m <= 10000; ++m) {
      material.bind(1, signIn->user.id);
      material.bind(2, "素材 " + std::to_string(m));
      material.bind(3, "/videos/" + std::to_string(m) + ".mp4");
      material.exec();
      material.reset();
      // Must be read before the next insert on this connection, which replaces the value.
      int64_t materialId = db.getLastInsertRowid();
      task.bind(1, signIn->user.id);
      task.bind(2, materialId);
      task.exec();
      task.reset();
      int64_t taskId = db.getLastInsertRowid();
      for (int s = 0; s < 10; ++s) {
        segment.bind(1, signIn->user.id);
        segment.bind(2, taskId);
        segment.bind(3, s);
        // Segments lie end to end, three seconds each: s = 4 runs from 12 to 15.
        segment.bind(4, s * 3.0);
        segment.bind(5, s * 3.0 + 3);
        segment.exec();
        segment.reset();
      }
    }
    // Until this commit the service, on its own connection, cannot see the rows.
    transaction.commit();
  }

  httplib::Client client("127.0.0.1", (*service)->Port());
  // One connection serves all requests, so the samples don't each pay for a TCP connect.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as curl, the application's client, does
  httplib::Headers headers = {{"Authorization", signIn->token}};
  auto post = [&](const char* path, const nlohmann::json& body) {
    auto result = client.Post(path, headers, body.dump(), "application/json");
    if (!result || result->status != 200) std::fprintf(stderr, "request %s failed\n", path);
  };
  const int runs = 300;
  int64_t user = signIn->user.id;

  // Page 500 of size 10 skips 499 * 10 = 4990 rows, hence the OFFSET. The SQLite side also counts
  // the user's rows, and prepares its statements anew in each run, so that cost is in its time.
  Report("material list page 500",
         Measure(runs, [&] { post("/aigc/material/list", {{"page", 500}, {"size", 10}, {"type", 1}, {"keyword", ""}}); }),
         Measure(runs, [&] {
           SQLite::Statement q(db, "SELECT count(*) FROM materials WHERE user_id = ?");
           q.bind(1, user);
           q.executeStep();
           SQLite::Statement rows(db, "SELECT * FROM materials WHERE user_id = ? ORDER BY id DESC LIMIT 10 OFFSET 4990");
           rows.bind(1, user);
           while (rows.executeStep()) {}
         }));
  Report("material detail",
         Measure(runs, [&] { post("/aigc/material/detail", {{"id", 5000}}); }),
         Measure(runs, [&] {
           SQLite::Statement q(db, "SELECT * FROM materials WHERE id = 5000 AND user_id = ?");
           q.bind(1, user);
           while (q.executeStep()) {}
         }));
  // Task 5000 has ten segments, so this compares a small result picked out of 100,000 rows.
  Report("segment list of a task",
         Measure(runs, [&] { post("/aigc/narrate/segmentlist", {{"id", 5000}}); }),
         Measure(runs, [&] {
           SQLite::Statement q(db, "SELECT * FROM segments WHERE taskid = 5000 AND user_id = ? ORDER BY sort, id");
           q.bind(1, user);
           while (q.executeStep()) {}
         }));
  Report("task list page 1",
         Measure(runs, [&] { post("/aigc/narrate/tasklist", {{"page", 1}, {"size", 10}, {"status", ""}}); }),
         Measure(runs, [&] {
           SQLite::Statement q(db, "SELECT * FROM tasks WHERE user_id = ? ORDER BY id DESC LIMIT 10");
           q.bind(1, user);
           while (q.executeStep()) {}
         }));
  (*service)->Stop();
  // Comes after Stop, so the service is no longer using the folder; `db` still has its file open,
  // which Linux permits for a deleted file.
  std::filesystem::remove_all(dir);
  return 0;
}
