#include "kernels/line_band.hpp"

#include "kernels/correlation.hpp"

#include <algorithm>
#include <cmath>

namespace kernels {

LineBand line_band(const double* x, const double* y, std::size_t n, std::size_t points, double z) {
    LineBand out;
    // Values far from 1 (1e-170, 1e160) are taken scaled by a power of two,
    // x and y each by its own, so that their squares neither vanish nor
    // overflow; the line and its band are turned back into their units at
    // the end. Values within 2**-100 .. 2**100 are used as they are.
    double largest_x = 0.0, largest_y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        if (std::isinf(x[i]) || std::isinf(y[i])) return out;
        largest_x = std::max(largest_x, std::fabs(x[i]));
        largest_y = std::max(largest_y, std::fabs(y[i]));
    }
    const double kx = far_scale_of(largest_x), ky = far_scale_of(largest_y);
    std::size_t m = 0;
    double sum_x = 0.0, sum_y = 0.0, lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        const double u = x[i] * kx;
        ++m;
        sum_x += u;
        sum_y += y[i] * ky;
        lo = u < lo ? u : lo;
        hi = u > hi ? u : hi;
    }
    if (m < 3 || !(hi > lo) || points < 2) return out;
    const double count = static_cast<double>(m), mean_x = sum_x / count, mean_y = sum_y / count;
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        const double u = x[i] * kx - mean_x;
        sxx += u * u;
        sxy += u * (y[i] * ky - mean_y);
    }
    if (!(sxx > 0.0)) return out;
    const double slope = sxy / sxx;
    // Centred form: fit(g) = mean_y + slope (g - mean_x). Sandwich variance of
    // (level at mean_x, slope) from the residuals e: the bread is
    // diag(1 / m, 1 / sxx), the meat sums e^2 [1, u; u, u^2].
    double e2 = 0.0, e2u = 0.0, e2u2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        const double u = x[i] * kx - mean_x, e = y[i] * ky - mean_y - slope * u, ee = e * e;
        e2 += ee;
        e2u += ee * u;
        e2u2 += ee * u * u;
    }
    const double var_level = e2 / (count * count), cov = e2u / (count * sxx), var_slope = e2u2 / (sxx * sxx);
    std::vector<double> grid(points), fit(points), lower(points), upper(points);
    const double step = (hi - lo) / static_cast<double>(points - 1);
    for (std::size_t k = 0; k < points; ++k) {
        const double g = k + 1 == points ? hi : static_cast<double>(k) * step + lo;
        const double d = g - mean_x, f = mean_y + slope * d;
        const double se = std::sqrt(std::fmax(0.0, var_level + 2.0 * d * cov + d * d * var_slope));
        grid[k] = g / kx;
        fit[k] = f / ky;
        lower[k] = (f - z * se) / ky;
        upper[k] = (f + z * se) / ky;
        // A band reaching past the largest double (y near it) has no edge to draw.
        if (!std::isfinite(lower[k]) || !std::isfinite(upper[k])) return out;
    }
    out.ok = true;
    out.grid = std::move(grid);
    out.fit = std::move(fit);
    out.lower = std::move(lower);
    out.upper = std::move(upper);
    return out;
}

}  // namespace kernels
