// What the kernels' test programs share: a check that prints one line when it
// fails and counts the failures, and the program's close, "all ok" when none
// failed, exit status 1 otherwise.
#pragma once

#include <cstdio>
#include <limits>

namespace plain_checks {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

inline int failures = 0;

inline void check(bool holds, const char* what, long long a = 0, long long b = 0) {
    if (holds) return;
    ++failures;
    std::printf("FAILED %s (%lld, %lld)\n", what, a, b);
}

inline int close() {
    if (failures) return 1;
    std::puts("all ok");
    return 0;
}

}  // namespace plain_checks
