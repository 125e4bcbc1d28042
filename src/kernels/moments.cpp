#include "kernels/moments.hpp"

#include <cmath>
#include <limits>

namespace kernels {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

Moments moments(const double* x, std::size_t n) {
    Moments m;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (std::isnan(v)) continue;
        const double n1 = static_cast<double>(m.n);
        m.n += 1;
        const double nn = static_cast<double>(m.n);
        const double delta = v - m.mean, delta_n = delta / nn, delta_n2 = delta_n * delta_n;
        const double term1 = delta * delta_n * n1;
        m.mean += delta_n;
        m.m4 += term1 * delta_n2 * (nn * nn - 3 * nn + 3) + 6 * delta_n2 * m.m2 - 4 * delta_n * m.m3;
        m.m3 += term1 * delta_n * (nn - 2) - 3 * delta_n * m.m2;
        m.m2 += term1;
    }
    return m;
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

double skew_sample(const Moments& m) {
    if (m.n < 3) return kNaN;
    if (!(m.m2 > 0.0)) return 0.0;
    const double n = static_cast<double>(m.n);
    return skew_population(m) * std::sqrt(n * (n - 1)) / (n - 2);
}

double kurtosis_sample(const Moments& m) {
    if (m.n < 4) return kNaN;
    if (!(m.m2 > 0.0)) return 0.0;
    const double n = static_cast<double>(m.n);
    const double g2 = kurtosis_population(m);
    return ((n + 1) * g2 + 6) * (n - 1) / ((n - 2) * (n - 3));
}

double variance(const Moments& m, double ddof) {
    const double d = static_cast<double>(m.n) - ddof;
    if (d <= 0) return kNaN;
    return m.m2 / d;
}

}  // namespace kernels
