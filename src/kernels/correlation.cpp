#include "kernels/correlation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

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

// True when every value equals the first (a NaN never does).
bool constant(const double* x, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i)
        if (!(x[i] == x[0])) return false;
    return true;
}

}  // namespace

bool any_nan(const double* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::isnan(x[i])) return true;
    return false;
}

double pearson(const double* x, const double* y, std::size_t n) {
    if (n < 2) return kNaN;
    // A constant sample has no spread, even where its mean is inexact.
    if (constant(x, n) || constant(y, n)) return kNaN;
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    if (std::isnan(mx) || std::isnan(my)) return kNaN;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    return r_from_sums(sxy, sxx, syy);
}

void pearson_matrix(const double* cols, std::size_t n, std::size_t k, double* out) {
    bool complete = !any_nan(cols, n * k);
    if (complete) {
        // Centre every column once, then one dot product per pair.
        std::vector<double> centred(cols, cols + n * k);
        std::vector<double> ss(k);
        for (std::size_t j = 0; j < k; ++j) {
            double* c = centred.data() + j * n;
            double mean = 0.0;
            for (std::size_t i = 0; i < n; ++i) mean += c[i];
            mean /= n ? static_cast<double>(n) : 1.0;
            double s = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                c[i] -= mean;
                s += c[i] * c[i];
            }
            ss[j] = constant(cols + j * n, n) ? 0.0 : s;
        }
        for (std::size_t a = 0; a < k; ++a) {
            const double* ca = centred.data() + a * n;
            for (std::size_t b = a; b < k; ++b) {
                const double* cb = centred.data() + b * n;
                double s = 0.0;
                for (std::size_t i = 0; i < n; ++i) s += ca[i] * cb[i];
                double r = n < 2 ? kNaN : r_from_sums(s, ss[a], ss[b]);
                if (a == b && !std::isnan(r)) r = 1.0;
                out[a * k + b] = out[b * k + a] = r;
            }
        }
        return;
    }
    // Pairwise-complete rows: two passes per pair over the shared rows.
    for (std::size_t a = 0; a < k; ++a) {
        const double* ca = cols + a * n;
        for (std::size_t b = a; b < k; ++b) {
            const double* cb = cols + b * n;
            std::size_t m = 0;
            double ma = 0.0, mb = 0.0;
            bool a_constant = true, b_constant = true;
            double a_first = 0.0, b_first = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                if (std::isnan(ca[i]) || std::isnan(cb[i])) continue;
                if (m == 0) {
                    a_first = ca[i];
                    b_first = cb[i];
                }
                a_constant = a_constant && ca[i] == a_first;
                b_constant = b_constant && cb[i] == b_first;
                ++m;
                ma += ca[i];
                mb += cb[i];
            }
            double r = kNaN;
            // Over the shared rows, a constant side has no spread.
            if (m >= 2 && !a_constant && !b_constant) {
                ma /= static_cast<double>(m);
                mb /= static_cast<double>(m);
                double sab = 0.0, saa = 0.0, sbb = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    if (std::isnan(ca[i]) || std::isnan(cb[i])) continue;
                    const double da = ca[i] - ma, db = cb[i] - mb;
                    sab += da * db;
                    saa += da * da;
                    sbb += db * db;
                }
                r = r_from_sums(sab, saa, sbb);
                if (a == b && !std::isnan(r)) r = 1.0;
            }
            out[a * k + b] = out[b * k + a] = r;
        }
    }
}

void average_ranks(const double* x, std::size_t n, double* ranks) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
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

double kendall_tau_b(const double* x, const double* y, std::size_t n) {
    if (n < 2 || any_nan(x, n) || any_nan(y, n)) return kNaN;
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
