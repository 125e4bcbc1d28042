#include "kernels/correlation.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/parallel.hpp"
#include "kernels/sorting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace kernels {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double clamp_r(double r) { return std::max(-1.0, std::min(1.0, r)); }

// r from centred sums; NaN when a side has no spread.
double r_from_sums(double sxy, double sxx, double syy) {
    if (!(sxx > 0.0) || !(syy > 0.0)) return kNaN;
    return clamp_r(sxy / std::sqrt(sxx * syy));
}

// Number of swaps bubble sort would need, counted by merge sort (in place on v).
std::uint64_t count_swaps(std::vector<double>& v, std::vector<double>& tmp) {
    const std::size_t n = v.size();
    std::uint64_t swaps = 0;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (v[j] < v[i]) {
                    swaps += mid - i;
                    tmp[k++] = v[j++];
                } else {
                    tmp[k++] = v[i++];
                }
            }
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        std::swap(v, tmp);
    }
    return swaps;
}

// Sum over runs of equal values of t * (t - 1) / 2, for a sorted sequence.
template <class Eq>
std::uint64_t tied_pairs(std::size_t n, Eq same_as_previous) {
    std::uint64_t total = 0, run = 1;
    for (std::size_t i = 1; i < n; ++i) {
        if (same_as_previous(i)) {
            ++run;
        } else {
            total += run * (run - 1) / 2;
            run = 1;
        }
    }
    return total + run * (run - 1) / 2;
}

}  // namespace


// A power of two that brings the largest magnitude near 1 (1 when there is
// none to bring): scaled by it, squares and products of deviations neither
// overflow nor vanish, and r does not change (the scaling is exact). Below
// the normal range (subnormal values) the largest power of two a double
// holds, 2**1023, brings the values up far enough.
double unit_scale_of(double largest) {
    if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return std::ldexp(1.0, std::min(-exponent, 1023));
}

double far_scale_of(double largest) {
    const double s = unit_scale_of(largest);
    return s > 0x1p-100 && s < 0x1p100 ? 1.0 : s;
}

double unit_scale(const double* x, std::size_t n) { return unit_scale_of(largest_magnitude(x, n)); }

double far_scale(const double* x, std::size_t n) { return far_scale_of(largest_magnitude(x, n)); }

const double* scaled_by(const double* x, std::size_t n, double scale, std::vector<double>& store) {
    if (scale == 1.0) return x;
    store.assign(x, x + n);
    for (double& v : store) v *= scale;
    return store.data();
}

const double* near_one(const double* x, std::size_t n, std::vector<double>& store, double* scale) {
    const double s = far_scale(x, n);
    if (scale) *scale = s;
    return scaled_by(x, n, s, store);
}

double pearson(const double* x, const double* y, std::size_t n) {
    if (n < 2) return kNaN;
    // A constant sample has no spread, even where its mean is inexact.
    if (all_equal(x, n) || all_equal(y, n)) return kNaN;
    const double kx = unit_scale(x, n), ky = unit_scale(y, n);
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i] * kx;
        my += y[i] * ky;
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    if (std::isnan(mx) || std::isnan(my)) return kNaN;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] * kx - mx, dy = y[i] * ky - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    return r_from_sums(sxy, sxx, syy);
}

void pearson_matrix(const std::vector<const double*>& cols, std::size_t n, double* out) {
    const std::size_t k = cols.size();
    // pandas' nancorr, update for update: for the pair (a, b >= a) the rows
    // where both values are finite, in order, Welford's running means and
    // sums of squares and of products; the reciprocals 1 / count as it forms
    // them, once for all pairs.
    std::vector<double> reciprocal(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) reciprocal[i] = 1. / static_cast<double>(i);
    parallel_for(k, [&](std::size_t a) {
        const double* x = cols[a];
        for (std::size_t b = 0; b <= a; ++b) {
            const double* y = cols[b];
            std::size_t count = 0;
            double mean_x = 0.0, mean_y = 0.0, ssq_x = 0.0, ssq_y = 0.0, cov = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double vx = x[i], vy = y[i];
                if (!std::isfinite(vx) || !std::isfinite(vy)) continue;
                ++count;
                const double dx = vx - mean_x, dy = vy - mean_y;
                mean_x += reciprocal[count] * dx;
                mean_y += reciprocal[count] * dy;
                ssq_x += (vx - mean_x) * dx;
                ssq_y += (vy - mean_y) * dy;
                cov += (vx - mean_x) * dy;
            }
            const double divisor = std::sqrt(ssq_x * ssq_y);
            out[a * k + b] = out[b * k + a] = count == 0 || divisor == 0.0 ? kNaN : cov / divisor;
        }
    });
}

void average_ranks(const double* x, std::size_t n, double* ranks) {
    std::vector<std::size_t> order(n);
    sort_order(x, n, order.data());
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i + 1;
        while (j < n && x[order[j]] == x[order[i]]) ++j;
        const double rank = 0.5 * static_cast<double>(i + 1 + j);  // mean of i+1 .. j
        for (std::size_t t = i; t < j; ++t) ranks[order[t]] = rank;
        i = j;
    }
}

double spearman(const double* x, const double* y, std::size_t n) {
    if (any_nan(x, n) || any_nan(y, n)) return kNaN;
    std::vector<double> rx(n), ry(n);
    average_ranks(x, n, rx.data());
    average_ranks(y, n, ry.data());
    return pearson(rx.data(), ry.data(), n);
}

std::optional<TwoValues> two_values(const double* v, std::size_t n) {
    if (n == 0) return std::nullopt;
    const double a = v[0];
    double b = a;
    bool second = false;
    for (std::size_t i = 1; i < n; ++i) {
        if (v[i] == a) continue;
        if (!second) {
            b = v[i];
            second = true;
        } else if (!(v[i] == b)) {
            return std::nullopt;
        }
    }
    // A NaN is unequal to every value, itself included: beside one value it
    // reads as a second one, and is none.
    if (!second || std::isnan(a) || std::isnan(b)) return std::nullopt;
    return a < b ? TwoValues{a, b} : TwoValues{b, a};
}

namespace {

// Kendall's tau-b of x against a sample of two values (`high` marks the rows
// holding the larger one), from one sort of x: a pair is concordant or
// discordant only when it joins a low row to a high row, and in a walk over x
// in increasing order, the high rows of each run of equal x values are above
// the low rows met before the run (concordant), its low rows below the high
// rows met before it (discordant).
double kendall_against_two(const double* x, const std::vector<unsigned char>& high, std::size_t n) {
    std::vector<double> low_x, high_x;
    low_x.reserve(n);
    high_x.reserve(n);
    for (std::size_t i = 0; i < n; ++i) (high[i] ? high_x : low_x).push_back(x[i]);
    sort_values(low_x.data(), low_x.size());
    sort_values(high_x.data(), high_x.size());

    const std::uint64_t pairs = static_cast<std::uint64_t>(n) * (n - 1) / 2;
    const std::uint64_t lows = low_x.size(), highs = high_x.size();
    const std::uint64_t ty = lows * (lows - 1) / 2 + highs * (highs - 1) / 2;
    std::uint64_t tx = 0;
    std::int64_t con_minus_dis = 0;
    std::uint64_t lows_before = 0, highs_before = 0;
    std::size_t i = 0, j = 0;
    while (i < lows || j < highs) {
        // The next value of x in order, and the size of its run on each side.
        const double v = j == highs || (i < lows && low_x[i] < high_x[j]) ? low_x[i] : high_x[j];
        std::uint64_t run_low = 0, run_high = 0;
        while (i < lows && low_x[i] == v) ++i, ++run_low;
        while (j < highs && high_x[j] == v) ++j, ++run_high;
        const std::uint64_t run = run_low + run_high;
        tx += run * (run - 1) / 2;
        con_minus_dis += static_cast<std::int64_t>(run_high * lows_before) -
                         static_cast<std::int64_t>(run_low * highs_before);
        lows_before += run_low;
        highs_before += run_high;
    }
    if (tx == pairs || ty == pairs) return kNaN;
    const double denom = std::sqrt(static_cast<double>(pairs - tx)) *
                         std::sqrt(static_cast<double>(pairs - ty));
    return clamp_r(static_cast<double>(con_minus_dis) / denom);
}

std::vector<unsigned char> high_rows(const double* v, std::size_t n, double high) {
    std::vector<unsigned char> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = v[i] == high;
    return out;
}

}  // namespace

double kendall_tau_b(const double* x, const double* y, std::size_t n) {
    if (n < 2 || any_nan(x, n) || any_nan(y, n)) return kNaN;
    // tau-b is symmetric in its samples: when one holds two values, the other
    // is sorted once.
    if (auto two = two_values(y, n)) return kendall_against_two(x, high_rows(y, n, two->high), n);
    if (auto two = two_values(x, n)) return kendall_against_two(y, high_rows(x, n, two->high), n);
    // Knight's algorithm: sort by (x, y), count ties, then count discordant
    // pairs as the swaps needed to sort the y sequence.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [x, y](std::size_t a, std::size_t b) {
        return x[a] < x[b] || (x[a] == x[b] && y[a] < y[b]);
    });
    std::vector<double> ys(n);
    for (std::size_t i = 0; i < n; ++i) ys[i] = y[order[i]];

    const std::uint64_t pairs = static_cast<std::uint64_t>(n) * (n - 1) / 2;
    const std::uint64_t tx = tied_pairs(n, [&](std::size_t i) { return x[order[i]] == x[order[i - 1]]; });
    const std::uint64_t txy = tied_pairs(n, [&](std::size_t i) {
        return x[order[i]] == x[order[i - 1]] && ys[i] == ys[i - 1];
    });
    std::vector<double> tmp(n);
    const std::uint64_t swaps = count_swaps(ys, tmp);  // ys is sorted afterwards
    const std::uint64_t ty = tied_pairs(n, [&](std::size_t i) { return ys[i] == ys[i - 1]; });

    if (tx == pairs || ty == pairs) return kNaN;
    // concordant - discordant = pairs - tx - ty + txy - 2 * swaps
    const double con_minus_dis = static_cast<double>(pairs) - static_cast<double>(tx) -
                                 static_cast<double>(ty) + static_cast<double>(txy) -
                                 2.0 * static_cast<double>(swaps);
    const double denom = std::sqrt(static_cast<double>(pairs - tx)) *
                         std::sqrt(static_cast<double>(pairs - ty));
    return clamp_r(con_minus_dis / denom);
}

}  // namespace kernels
