// Checks of the binned two-variable density against the plain sum of every
// row's Gaussian at every grid point, and of its contour levels against the
// plain rule. Prints one line per failed check and "all ok" when none failed;
// exits 1 on a failure.
#include "kernels/density_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

int failures = 0;

void check(bool holds, const std::string& what, double a = 0, double b = 0) {
    if (holds) return;
    ++failures;
    std::printf("FAILED %s (%.17g, %.17g)\n", what.c_str(), a, b);
}

struct Sample {
    std::string name;
    std::vector<double> x, y;
};

// The estimate as scipy's gaussian_kde defines it, summed row by row with the
// full bandwidth matrix: the finite rows only, their covariance with divisor
// m - 1, times Scott's factor m^(-1/6) squared.
struct Exact {
    std::vector<double> xs, ys, density;
};

Exact exact(const Sample& s, std::size_t points, double cut) {
    std::vector<double> x, y;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        if (std::isfinite(s.x[i]) && std::isfinite(s.y[i])) {
            x.push_back(s.x[i]);
            y.push_back(s.y[i]);
        }
    }
    const double m = static_cast<double>(x.size());
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / m, my = std::accumulate(y.begin(), y.end(), 0.0) / m;
    double cxx = 0, cxy = 0, cyy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        cxx += (x[i] - mx) * (x[i] - mx);
        cxy += (x[i] - mx) * (y[i] - my);
        cyy += (y[i] - my) * (y[i] - my);
    }
    const double f2 = std::pow(std::pow(m, -1.0 / 6.0), 2) / (m - 1);
    const double hxx = cxx * f2, hxy = cxy * f2, hyy = cyy * f2, det = hxx * hyy - hxy * hxy;
    auto grid = [&](const std::vector<double>& v, double h) {
        const double lo = *std::min_element(v.begin(), v.end()) - std::sqrt(h) * cut;
        const double hi = *std::max_element(v.begin(), v.end()) + std::sqrt(h) * cut;
        std::vector<double> g(points);
        for (std::size_t k = 0; k < points; ++k) g[k] = lo + (hi - lo) * static_cast<double>(k) / (points - 1.0);
        return g;
    };
    Exact e{grid(x, hxx), grid(y, hyy), std::vector<double>(points * points, 0.0)};
    for (std::size_t r = 0; r < points; ++r) {
        for (std::size_t c = 0; c < points; ++c) {
            double sum = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double dx = e.xs[c] - x[i], dy = e.ys[r] - y[i];
                sum += std::exp(-0.5 * (hyy * dx * dx - 2 * hxy * dx * dy + hxx * dy * dy) / det);
            }
            e.density[r * points + c] = sum / (m * 2 * kPi * std::sqrt(det));
        }
    }
    return e;
}

std::vector<Sample> samples() {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Sample> out;
    const std::size_t n = 1500;
    Sample related{"related to a two-valued label", {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        const double v = normal(rng);
        related.x.push_back(v);
        related.y.push_back(v + 0.4 * normal(rng) > 0.3 ? 1.0 : 0.0);
    }
    out.push_back(related);
    Sample skewed{"skewed (log-normal)", {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        skewed.x.push_back(std::exp(normal(rng)));
        skewed.y.push_back(unit(rng) < 0.35 ? 1.0 : 0.0);
    }
    out.push_back(skewed);
    Sample clusters{"two clusters far apart", {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        const bool second = i % 2 == 1;
        clusters.x.push_back(second ? 40.0 + 2.0 * normal(rng) : -40.0 + 0.2 * normal(rng));
        clusters.y.push_back(second ? 1.0 : 0.0);
    }
    out.push_back(clusters);
    Sample four{"four values, labelled -3, 0.5, 2, 7", {}, {}};
    const double values[] = {-3, 0.5, 2, 7};
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i % 4];
        four.x.push_back(1e6 + 1e3 * (normal(rng) + 0.3 * v));
        four.y.push_back(v);
    }
    out.push_back(four);
    Sample few{"seven rows", {3.0, -1.0, 4.0, 1.5, 9.0, 2.6, 5.0}, {0, 1, 1, 0, 1, 0, 0}};
    out.push_back(few);
    Sample holes{"missing and infinite values left out", related.x, related.y};
    for (std::size_t i = 0; i < n; i += 37) holes.x[i] = kNaN;
    for (std::size_t i = 5; i < n; i += 41) holes.y[i] = kNaN;
    holes.x[7] = kInf;
    holes.y[9] = -kInf;
    out.push_back(holes);
    return out;
}

void matches_the_plain_sum() {
    const std::size_t points = 60;
    for (const Sample& s : samples()) {
        const auto got = kernels::density_grid(s.x.data(), s.y.data(), s.x.size(), points, 3.0, 16);
        check(got.ok, s.name + ": estimated");
        if (!got.ok) continue;
        const Exact want = exact(s, points, 3.0);
        check(got.xs.size() == points && got.ys.size() == points && got.density.size() == points * points,
              s.name + ": grid size");
        for (std::size_t k = 0; k < points; ++k) {
            check(std::fabs(got.xs[k] - want.xs[k]) <= 1e-12 * (1 + std::fabs(want.xs[k])), s.name + ": x grid",
                  got.xs[k], want.xs[k]);
            check(std::fabs(got.ys[k] - want.ys[k]) <= 1e-12 * (1 + std::fabs(want.ys[k])), s.name + ": y grid",
                  got.ys[k], want.ys[k]);
        }
        const double peak = *std::max_element(want.density.begin(), want.density.end());
        double worst = 0;
        for (std::size_t k = 0; k < want.density.size(); ++k) {
            worst = std::max(worst, std::fabs(got.density[k] - want.density[k]));
        }
        check(worst <= 1e-3 * peak, s.name + ": density within 1e-3 of the peak", worst, peak);
    }
}

void refuses_what_gives_no_estimate() {
    const std::vector<double> x = {1, 2, 3, 4, 5, 6};
    const std::vector<double> one_value = {1, 1, 1, 1, 1, 1};
    const std::vector<double> labels = {0, 1, 0, 1, 0, 1};
    const std::vector<double> many = {3, 0, 5, 1, 4, 2};
    const std::vector<double> twice_x = {2, 4, 6, 8, 10, 12};
    const std::vector<double> lone = {kNaN, kNaN, kNaN, kNaN, kNaN, 1};
    struct Case {
        const char* what;
        const std::vector<double>& x;
        const std::vector<double>& y;
        std::size_t points, max_values;
    };
    const Case cases[] = {
        {"y of one value", x, one_value, 50, 16},
        {"x of one value", one_value, labels, 50, 16},
        {"y a linear function of x", x, twice_x, 50, 16},
        {"more distinct y values than allowed", x, many, 50, 5},
        {"one finite row", lone, labels, 50, 16},
        {"a grid of one point", x, labels, 1, 16},
    };
    for (const Case& c : cases) {
        const auto got = kernels::density_grid(c.x.data(), c.y.data(), c.x.size(), c.points, 3.0, c.max_values);
        check(!got.ok && got.xs.empty() && got.ys.empty() && got.density.empty(), c.what);
    }
    const auto allowed = kernels::density_grid(x.data(), many.data(), x.size(), 50, 3.0, 6);
    check(allowed.ok, "as many distinct y values as allowed");
}

// A sample scaled by powers of two (x by 2^ex, y by 2^ey) has the same
// estimate in its own units: the grid scaled alike, the density by
// 2^-(ex + ey), to the last bit, however far from 1 the values lie (their
// squares subnormal or beyond the largest double), as long as the density
// itself holds in doubles; where it does not, there is no estimate, never
// one of NaN or infinite values.
void scaled_samples_keep_their_estimate() {
    const Sample base = samples()[0];
    const std::size_t points = 60;
    const auto want = kernels::density_grid(base.x.data(), base.y.data(), base.x.size(), points, 3.0, 16);
    check(want.ok, "the unscaled sample is estimated");
    if (!want.ok) return;
    struct Case {
        int ex, ey;
        bool held;  // the density holds in doubles
    };
    const Case cases[] = {
        {-530, 0, true},      // x near 1e-160: squares of its spread subnormal
        {0, -530, true},      // y labels 0 and 2^-530
        {-1000, 500, true},   // x near 1e-301, y labels 0 and 2^500
        {530, 0, true},       // x near 1e160: squares beyond the largest double
        {-250, 0, true},      // x near 1e-75: within the range either way
        {-505, -505, true},   // both near 1e-152: density near 1e304
        {-520, -520, false},  // both near 1e-157: density beyond the largest double
        {530, 530, false},    // both near 1e160: density below the normal range
    };
    for (const Case& c : cases) {
        Sample s = base;
        for (double& v : s.x) v = std::ldexp(v, c.ex);
        for (double& v : s.y) v = std::ldexp(v, c.ey);
        const std::string what = "x by 2^" + std::to_string(c.ex) + ", y by 2^" + std::to_string(c.ey);
        const auto got = kernels::density_grid(s.x.data(), s.y.data(), s.x.size(), points, 3.0, 16);
        if (!c.held) {
            check(!got.ok && got.xs.empty() && got.ys.empty() && got.density.empty(), what + ": no estimate");
            continue;
        }
        check(got.ok, what + ": estimated");
        if (!got.ok) continue;
        for (std::size_t k = 0; k < points; ++k) {
            check(got.xs[k] == std::ldexp(want.xs[k], c.ex), what + ": x grid", got.xs[k], std::ldexp(want.xs[k], c.ex));
            check(got.ys[k] == std::ldexp(want.ys[k], c.ey), what + ": y grid", got.ys[k], std::ldexp(want.ys[k], c.ey));
        }
        std::size_t differ = 0;
        for (std::size_t k = 0; k < want.density.size(); ++k)
            differ += got.density[k] != std::ldexp(want.density[k], -(c.ex + c.ey));
        check(differ == 0, what + ": density scaled by 2^-(ex + ey)", static_cast<double>(differ));
    }
}

// The plain rule: for each proportion, the largest density value whose
// values at or above it hold at least 1 - p of the total.
double plain_level(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end(), std::greater<double>());
    const double total = std::accumulate(values.begin(), values.end(), 0.0);
    double running = 0;
    for (double v : values) {
        running += v;
        if (running / total >= 1 - p) return v;
    }
    return values.back();
}

void levels_follow_the_plain_rule() {
    std::mt19937_64 rng(5);
    std::exponential_distribution<double> spread(1.0);
    std::vector<double> density(4000);
    for (double& v : density) v = spread(rng);
    const auto levels = kernels::iso_proportion_levels(density, 0.05, 10);
    check(levels.size() == 10, "ten levels", static_cast<double>(levels.size()));
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const double p = k + 1 == 10 ? 1.0 : 0.05 + static_cast<double>(k) * (0.95 / 9);
        check(levels[k] == plain_level(density, p), "level of proportion", levels[k], plain_level(density, p));
        if (k > 0) check(levels[k] > levels[k - 1], "levels rise", levels[k - 1], levels[k]);
    }
    check(levels.back() == *std::max_element(density.begin(), density.end()), "the last level is the peak");
    check(kernels::iso_proportion_levels({}, 0.05, 10).empty(), "no levels of an empty grid");
}

}  // namespace

int main() {
    matches_the_plain_sum();
    refuses_what_gives_no_estimate();
    scaled_samples_keep_their_estimate();
    levels_follow_the_plain_rule();
    if (failures == 0) std::printf("all ok\n");
    return failures == 0 ? 0 : 1;
}
