#include "kernels/line_band.hpp"

#include <cmath>

namespace kernels {

LineBand line_band(const double* x, const double* y, std::size_t n, std::size_t points, double z) {
    LineBand out;
    std::size_t m = 0;
    double sum_x = 0.0, sum_y = 0.0, lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        if (std::isinf(x[i]) || std::isinf(y[i])) return out;
        ++m;
        sum_x += x[i];
        sum_y += y[i];
        lo = x[i] < lo ? x[i] : lo;
        hi = x[i] > hi ? x[i] : hi;
    }
    if (m < 3 || !(hi > lo) || points < 2) return out;
    const double count = static_cast<double>(m), mean_x = sum_x / count, mean_y = sum_y / count;
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        const double u = x[i] - mean_x;
        sxx += u * u;
        sxy += u * (y[i] - mean_y);
    }
    if (!(sxx > 0.0)) return out;
    const double slope = sxy / sxx;
    // Centred form: fit(g) = mean_y + slope (g - mean_x). Sandwich variance of
    // (level at mean_x, slope) from the residuals e: the bread is
    // diag(1 / m, 1 / sxx), the meat sums e^2 [1, u; u, u^2].
    double e2 = 0.0, e2u = 0.0, e2u2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        const double u = x[i] - mean_x, e = y[i] - mean_y - slope * u, ee = e * e;
        e2 += ee;
        e2u += ee * u;
        e2u2 += ee * u * u;
    }
    const double var_level = e2 / (count * count), cov = e2u / (count * sxx), var_slope = e2u2 / (sxx * sxx);
    out.ok = true;
    out.grid.resize(points);
    out.fit.resize(points);
    out.lower.resize(points);
    out.upper.resize(points);
    const double step = (hi - lo) / static_cast<double>(points - 1);
    for (std::size_t k = 0; k < points; ++k) {
        const double g = k + 1 == points ? hi : static_cast<double>(k) * step + lo;
        const double d = g - mean_x, f = mean_y + slope * d;
        const double se = std::sqrt(std::fmax(0.0, var_level + 2.0 * d * cov + d * d * var_slope));
        out.grid[k] = g;
        out.fit[k] = f;
        out.lower[k] = f - z * se;
        out.upper[k] = f + z * se;
    }
    return out;
}

}  // namespace kernels
