/*
 * Turns the moment sums gathered in a Moments into population skewness, excess kurtosis, a
 * variance with ddof subtracted and the largest magnitude. It returns NaN where too few values or
 * no spread leave the ratio undefined.
 */
#include "kernels/moments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kernels {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

double skew_population(const Moments& m) {
    if (m.n < 2 || !(m.m2 > 0.0)) return kNaN;
    const double n = static_cast<double>(m.n);
    return (m.m3 / n) / std::pow(m.m2 / n, 1.5);
}

double kurtosis_population(const Moments& m) {
    if (m.n < 2 || !(m.m2 > 0.0)) return kNaN;
    const double n = static_cast<double>(m.n);
    return (m.m4 / n) / ((m.m2 / n) * (m.m2 / n)) - 3.0;
}

double largest_magnitude(const Moments& m) {
    if (m.n == 0) return 0.0;
    return std::max(std::fabs(m.lo), std::fabs(m.hi));
}

double variance(const Moments& m, double ddof) {
    const double d = static_cast<double>(m.n) - ddof;
    // With n = 1 and ddof = 1, d is 0 and the result is NaN rather than a division by zero.
    if (d <= 0) return kNaN;
    return m.m2 / d;
}

}  // namespace kernels
