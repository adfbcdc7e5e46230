#pragma once
// The system's secure random generator and a comparison that leaks no
// timing, both OpenSSL's (whose generator draws from the system's own).

#include <cstddef>

namespace util {

// Fills `size` bytes at `data`; false when the generator gave none.
bool FillRandomBytes(unsigned char* data, size_t size);

// Whether the two byte ranges are equal, in time that does not depend on
// where they differ.
bool ConstantTimeEqual(const void* a, const void* b, size_t size);

}  // namespace util
