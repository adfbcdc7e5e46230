#pragma once
// Limits on wrong passwords, kept in the database so that parallel guesses
// each count and a restart forgets nothing. Two limits stand side by side:
// one per phone number, whether or not an account has it (so a refusal
// tells nothing about who is registered), and one per network address, so
// that one place cannot go on guessing across many accounts. A limit that
// is reached refuses every sign-in of its phone or address, the right
// password too, until its lock runs out.

#include <cstdint>
#include <string>

#include <SQLiteCpp/Database.h>

#include "common/base/result.h"

namespace localservice::accounts {

struct SignInLimit {
  const char* kind;     // the row kind in the database
  int maxFailures;      // wrong passwords within the window that lock
  int64_t windowSeconds;
  int64_t lockSeconds;
};

// Five wrong passwords within 15 minutes lock a phone number for 15 minutes.
inline constexpr SignInLimit kPhoneLimit{"phone", 5, 15 * 60, 15 * 60};
// Thirty within an hour lock an address for an hour: a team of dozens behind
// one address does not make that many honest mistakes in an hour, while one
// address guessing across accounts gets at most 720 tries a day.
inline constexpr SignInLimit kAddressLimit{"address", 30, 60 * 60, 60 * 60};

// Refuses when the phone or the address is locked at `now`.
base::Status CheckSignInLimits(SQLite::Database& db, const std::string& phone, const std::string& address,
                               int64_t now);

// Counts one wrong password against both, atomically. Always fails, with
// the refusal to give: "wrong" while under the limits, "locked" once one is
// reached.
base::Status CountWrongPassword(SQLite::Database& db, const std::string& phone, const std::string& address,
                                int64_t now);

// A right password clears the phone's count (the address keeps its own).
void ClearPhoneFailures(SQLite::Database& db, const std::string& phone);

}  // namespace localservice::accounts
