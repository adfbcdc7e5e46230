#pragma once
// Number formatting with the rules the application's messages use:
// %v of a real is its shortest form, %.Nf a fixed number of decimals.

#include <string>

namespace util {

// The shortest text that reads back as the same double, in the %g style:
// plain digits for exponents from -4 to 5, otherwise d.ddde±XX.
// 1.5 -> "1.5", 2.0 -> "2", 1e6 -> "1e+06", 0.00001 -> "1e-05".
std::string FormatReal(double value);

// value with exactly `decimals` digits after the point, rounded: (1.2345, 3) -> "1.235".
std::string FormatFixed(double value, int decimals);

}  // namespace util
