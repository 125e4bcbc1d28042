#include "kernels/density_grid.hpp"

#include "kernels/correlation.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

namespace kernels {

namespace {

constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kStepsPerWidth = 32;   // fine grid step: the conditional width s over this
constexpr double kReach = 6;            // widths beyond which a Gaussian is left out (exp(-18))
constexpr std::size_t kMaxSteps = 1 << 16;  // fine grid points at most, per value of y

// n values from lo to hi as numpy.linspace spaces them.
std::vector<double> linspace(double lo, double hi, std::size_t n) {
    std::vector<double> out(n);
    const double step = (hi - lo) / static_cast<double>(n - 1);
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(k) * step + lo;
    out[n - 1] = hi;
    return out;
}

// Sum over the given x values of exp(-(u - x)^2 / (2 s^2)), on a fine grid
// that reaches kReach widths beyond the values.
struct GaussianSum {
    double lo = 0, step = 1;
    std::vector<double> at;

    GaussianSum(const std::vector<double>& values, double s) {
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        lo = *least - kReach * s;
        const double hi = *most + kReach * s;
        step = s / kStepsPerWidth;
        std::size_t steps = static_cast<std::size_t>(std::ceil((hi - lo) / step)) + 1;
        if (steps > kMaxSteps) {  // values far apart for their width: a coarser grid
            steps = kMaxSteps;
            step = (hi - lo) / static_cast<double>(steps - 1);
        }
        // Linear binning: each value shared between its two nearest grid points.
        std::vector<double> counts(steps + 1, 0.0);
        for (double v : values) {
            const double t = (v - lo) / step;
            const auto k = std::min(static_cast<std::size_t>(t), steps - 1);
            const double share = t - static_cast<double>(k);
            counts[k] += 1.0 - share;
            counts[k + 1] += share;
        }
        const auto reach = static_cast<std::size_t>(std::ceil(kReach * s / step));
        std::vector<double> taps(reach + 1);
        for (std::size_t j = 0; j <= reach; ++j) {
            const double d = static_cast<double>(j) * step / s;
            taps[j] = std::exp(-0.5 * d * d);
        }
        at.assign(steps + 1, 0.0);
        for (std::size_t k = 0; k <= steps; ++k) {
            if (counts[k] == 0.0) continue;
            const double c = counts[k];
            const std::size_t first = k > reach ? k - reach : 0, last = std::min(steps, k + reach);
            for (std::size_t i = first; i <= last; ++i) at[i] += c * taps[i > k ? i - k : k - i];
        }
    }

    double operator()(double u) const {
        const double t = (u - lo) / step;
        if (!(t >= 0.0) || t >= static_cast<double>(at.size() - 1)) return 0.0;
        const auto k = static_cast<std::size_t>(t);
        const double share = t - static_cast<double>(k);
        return at[k] + share * (at[k + 1] - at[k]);
    }
};

}  // namespace

DensityGrid density_grid(const double* x, const double* y, std::size_t n, std::size_t points, double cut,
                         std::size_t max_values) {
    DensityGrid out;
    if (points < 2) return out;
    // Values far from 1 (1e-160, 1e200) are taken scaled by a power of two
    // each, so that their squares and the estimate's normalisation neither
    // vanish nor overflow; the grid and the density are turned back into the
    // values' own units at the end. Values within 2**-100 .. 2**100 are used
    // as they are.
    double largest_x = 0, largest_y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        largest_x = std::max(largest_x, std::fabs(x[i]));
        largest_y = std::max(largest_y, std::fabs(y[i]));
    }
    const double kx = far_scale_of(largest_x), ky = far_scale_of(largest_y);
    // The rows of each distinct y value, in the order the values first appear.
    std::vector<double> levels;
    std::vector<std::vector<double>> rows_of;
    std::size_t m = 0;
    double sum_x = 0, sum_y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        const double u = x[i] * kx, v = y[i] * ky;
        std::size_t g = 0;
        while (g < levels.size() && !(levels[g] == v)) ++g;
        if (g == levels.size()) {
            if (levels.size() == max_values) return out;
            levels.push_back(v);
            rows_of.emplace_back();
        }
        rows_of[g].push_back(u);
        ++m;
        sum_x += u;
        sum_y += v;
    }
    if (m < 2) return out;
    const double count = static_cast<double>(m), mean_x = sum_x / count, mean_y = sum_y / count;
    double sxx = 0, sxy = 0, syy = 0, x_lo = INFINITY, x_hi = -INFINITY;
    for (std::size_t g = 0; g < levels.size(); ++g) {
        const double dy = levels[g] - mean_y;
        for (double v : rows_of[g]) {
            const double dx = v - mean_x;
            sxx += dx * dx;
            sxy += dx * dy;
            syy += dy * dy;
            x_lo = std::min(x_lo, v);
            x_hi = std::max(x_hi, v);
        }
    }
    const double scale = std::pow(count, -1.0 / 3.0) / (count - 1.0);  // Scott's factor squared
    const double hxx = sxx * scale, hxy = sxy * scale, hyy = syy * scale;
    const double s2 = hxx - hxy * hxy / hyy;
    // x or y constant, or (to rounding) a linear function of the other
    if (!(hxx > 0) || !(hyy > 0) || !(s2 > 1e-12 * hxx) || !std::isfinite(s2)) return out;
    const double s = std::sqrt(s2), shear = hxy / hyy;
    const auto [y_lo, y_hi] = std::minmax_element(levels.begin(), levels.end());
    const double bw_x = std::sqrt(hxx), bw_y = std::sqrt(hyy);
    // The density in the values' own units is the scaled values' density
    // times kx * ky. It must hold in doubles: its normalisation within the
    // normal range, and every value finite (checked below). Spreads of both
    // variables far below 1e-154 (or far above 1e154) give an estimate
    // beyond the range of doubles.
    const double norm = std::ldexp(1.0 / (count * kSqrtTwoPi * s * kSqrtTwoPi * bw_y),
                                   std::ilogb(kx) + std::ilogb(ky));
    if (!(norm >= DBL_MIN) || !std::isfinite(norm)) return out;
    // The grid in the scaled units, and in the values' own.
    const std::vector<double> xs = linspace(x_lo - bw_x * cut, x_hi + bw_x * cut, points);
    const std::vector<double> ys = linspace(*y_lo - bw_y * cut, *y_hi + bw_y * cut, points);
    std::vector<double> grid_x(points), grid_y(points);
    for (std::size_t k = 0; k < points; ++k) {
        grid_x[k] = xs[k] / kx;
        grid_y[k] = ys[k] / ky;
        if (!std::isfinite(grid_x[k]) || !std::isfinite(grid_y[k])) return out;  // past the largest double
    }
    std::vector<double> density(points * points, 0.0);
    for (std::size_t g = 0; g < levels.size(); ++g) {
        const GaussianSum along_x(rows_of[g], s);
        for (std::size_t r = 0; r < points; ++r) {
            const double dy = ys[r] - levels[g];
            const double weight = std::exp(-0.5 * dy * dy / hyy) * norm;
            if (weight == 0.0) continue;
            const double shift = shear * dy;
            double* row = density.data() + r * points;
            for (std::size_t j = 0; j < points; ++j) row[j] += weight * along_x(xs[j] - shift);
        }
    }
    if (!std::all_of(density.begin(), density.end(), [](double v) { return std::isfinite(v); })) return out;
    out.ok = true;
    out.xs = std::move(grid_x);
    out.ys = std::move(grid_y);
    out.density = std::move(density);
    return out;
}

std::vector<double> iso_proportion_levels(const std::vector<double>& density, double thresh, std::size_t count) {
    std::vector<double> out;
    if (density.empty() || count < 2) return out;
    std::vector<double> sorted(density);
    std::sort(sorted.begin(), sorted.end(), std::greater<double>());
    double total = 0;
    for (double v : density) total += v;
    std::vector<double> share(sorted.size());
    double running = 0;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        running += sorted[k];
        share[k] = running / total;
    }
    for (double p : linspace(thresh, 1.0, count)) {
        const auto at = static_cast<std::size_t>(std::lower_bound(share.begin(), share.end(), 1.0 - p) - share.begin());
        out.push_back(sorted[std::min(at, sorted.size() - 1)]);
    }
    return out;
}

}  // namespace kernels
