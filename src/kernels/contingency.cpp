#include "kernels/contingency.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kernels {

Table crosstab(const std::int64_t* a, const std::int64_t* b, std::size_t n) {
    std::int64_t max_a = -1, max_b = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] < 0 || b[i] < 0) continue;
        max_a = std::max(max_a, a[i]);
        max_b = std::max(max_b, b[i]);
    }
    const std::size_t ra = static_cast<std::size_t>(max_a + 1), cb = static_cast<std::size_t>(max_b + 1);
    std::vector<double> full(ra * cb, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] < 0 || b[i] < 0) continue;
        full[static_cast<std::size_t>(a[i]) * cb + static_cast<std::size_t>(b[i])] += 1.0;
    }
    std::vector<double> row_sum(ra, 0.0), col_sum(cb, 0.0);
    for (std::size_t r = 0; r < ra; ++r)
        for (std::size_t c = 0; c < cb; ++c) {
            row_sum[r] += full[r * cb + c];
            col_sum[c] += full[r * cb + c];
        }
    std::vector<std::size_t> keep_r, keep_c;
    for (std::size_t r = 0; r < ra; ++r)
        if (row_sum[r] > 0) keep_r.push_back(r);
    for (std::size_t c = 0; c < cb; ++c)
        if (col_sum[c] > 0) keep_c.push_back(c);
    Table t;
    t.rows = keep_r.size();
    t.cols = keep_c.size();
    t.counts.reserve(t.rows * t.cols);
    for (std::size_t r : keep_r)
        for (std::size_t c : keep_c) t.counts.push_back(full[r * cb + c]);
    return t;
}

Chi2 chi2_independence(const Table& t, bool yates) {
    Chi2 out;
    if (t.rows == 0 || t.cols == 0) return out;
    out.dof = (t.rows - 1) * (t.cols - 1);
    if (out.dof == 0) return out;
    std::vector<double> row_sum(t.rows, 0.0), col_sum(t.cols, 0.0);
    double total = 0.0;
    for (std::size_t r = 0; r < t.rows; ++r)
        for (std::size_t c = 0; c < t.cols; ++c) {
            row_sum[r] += t.at(r, c);
            col_sum[c] += t.at(r, c);
            total += t.at(r, c);
        }
    const bool correct = yates && out.dof == 1;
    double stat = 0.0;
    for (std::size_t r = 0; r < t.rows; ++r)
        for (std::size_t c = 0; c < t.cols; ++c) {
            const double expected = row_sum[r] * col_sum[c] / total;
            double diff = t.at(r, c) - expected;
            if (correct) {
                const double shrink = std::min(0.5, std::fabs(diff));
                diff = diff > 0 ? diff - shrink : diff + shrink;
            }
            stat += diff * diff / expected;
        }
    out.statistic = stat;
    return out;
}

namespace {

// P(a, x) by its series, for x < a + 1.
double gamma_p_series(double a, double x) {
    double sum = 1.0 / a, term = sum, ap = a;
    for (int i = 0; i < 10000; ++i) {
        ap += 1.0;
        term *= x / ap;
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * 1e-17) break;
    }
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x) by its continued fraction (modified Lentz), for x >= a + 1.
double gamma_q_fraction(double a, double x) {
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-17) break;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

}  // namespace

double gamma_q(double a, double x) {
    if (std::isnan(a) || std::isnan(x) || a <= 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x <= 0.0) return 1.0;
    if (std::isinf(x)) return 0.0;
    if (x < a + 1.0) return 1.0 - gamma_p_series(a, x);
    return gamma_q_fraction(a, x);
}

double chi2_sf(double x, double dof) { return gamma_q(0.5 * dof, 0.5 * x); }

}  // namespace kernels
