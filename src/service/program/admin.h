#pragma once
// The administration commands of zentacut-service, for whoever runs the
// service for a team. They open the same database as a running service
// (SQLite's WAL lets both work at once):
//   user add PHONE PASSWORD      user list
//   user passwd PHONE PASSWORD   user remove PHONE

#include <ostream>
#include <string>
#include <vector>

namespace localservice {

// Runs one command (the words after "user"); returns the exit status.
int RunUserCommand(const std::string& dataDir, const std::vector<std::string>& words, std::ostream& out,
                   std::ostream& err);

}  // namespace localservice
