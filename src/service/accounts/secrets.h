#pragma once
// Random secrets and the one-way digests kept in their place.

#include <string>
#include <string_view>

namespace localservice::accounts {

// `bytes` random bytes from the system's generator, as lowercase hex.
std::string RandomHex(size_t bytes);

// A random whole number in [low, high].
int RandomInt(int low, int high);

// Lowercase hex SHA-256 of `text`: how tokens are kept in the database.
std::string Sha256Hex(std::string_view text);

// A salted scrypt hash of the password text, with its parameters, as
// "scrypt$N$r$p$salt$hash" (salt and hash in hex).
std::string HashPassword(std::string_view password);

// True when `password` matches a hash made by HashPassword (constant time).
bool VerifyPassword(std::string_view password, std::string_view stored);

}  // namespace localservice::accounts
