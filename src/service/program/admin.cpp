/*
 * Carries out one account command given as words: opens the store in the data directory, builds an
 * Accounts on it and calls the method that fits. Results go to `out`, usage and failures to `err`.
 * The return value is 0 when done, 1 when the store or the command fails, and 2 for words that fit
 * no command.
 */
#include "service/program/admin.h"

#include <ctime>

#include <fmt/format.h>

#include "service/accounts/accounts.h"
#include "service/store/store.h"

namespace localservice {

namespace {

constexpr const char* kUserUsage =
    "usage: zentacut-service --data DIR user add PHONE PASSWORD | user list | user passwd PHONE PASSWORD | user remove PHONE";

// Local time to the minute, or "-" for 0, which would otherwise print as a date around 1970.
std::string Time(int64_t seconds) {
  if (seconds == 0) return "-";
  std::time_t time = seconds;
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace

int RunUserCommand(const std::string& dataDir, const std::vector<std::string>& words, std::ostream& out,
                   std::ostream& err) {
  auto store = store::Store::Open(dataDir);
  if (!store) {
    err << store.error().message << "\n";
    return 1;
  }
  // Codes are never sent from the command line.
  accounts::Accounts accounts(**store, [](const std::string&, const std::string&) {});
  const std::string command = words.empty() ? "" : words[0];
  // A list that succeeds leaves this untouched, so the default value has to count as success.
  base::Status done;
  if (command == "add" && words.size() == 3) {
    done = accounts.AddUser(words[1], words[2]);
    if (done) out << "已添加用户 " << words[1] << "\n";
  } else if (command == "passwd" && words.size() == 3) {
    done = accounts.SetPassword(words[1], words[2]);
    if (done) out << "已修改用户 " << words[1] << " 的密码\n";
  } else if (command == "remove" && words.size() == 2) {
    done = accounts.RemoveUser(words[1]);
    if (done) out << "已删除用户 " << words[1] << " 及其全部数据\n";
  } else if (command == "list" && words.size() == 1) {
    auto users = accounts.ListUsers();
    if (!users) {
      done = base::Fail(users.error());
    } else {
      out << fmt::format("{:<8}{:<14}{:<20}{}\n", "id", "phone", "created", "last sign-in");
      for (const auto& user : *users) {
        out << fmt::format("{:<8}{:<14}{:<20}{}\n", user.id, user.acc, Time(user.createdAt), Time(user.lastLogin));
      }
    }
  } else {
    // The word count is part of each match, so "add" with a phone but no password ends here too.
    err << kUserUsage << "\n";
    return 2;
  }
  if (!done) {
    err << done.error().message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace localservice
