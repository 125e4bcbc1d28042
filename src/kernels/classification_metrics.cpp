#include "kernels/classification_metrics.hpp"

#include <algorithm>
#include <cmath>

namespace kernels {

void scan_labels(const double* x, std::size_t n, LabelScan& s) {
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (!std::isfinite(v)) {
            s.non_finite = true;
            continue;
        }
        if (v != std::floor(v)) s.fractional = true;
        // Fast path: the value is one already seen.
        bool seen = false;
        for (std::size_t k = 0; k < s.distinct; ++k)
            if (s.values[k] == v) {
                seen = true;
                break;
            }
        if (seen) continue;
        if (s.distinct < LabelScan::kMaxDistinct) {
            s.values[s.distinct++] = v;
            std::sort(s.values, s.values + s.distinct);
        } else {
            s.more = true;
        }
    }
}

std::size_t count_equal(const double* a, const double* b, std::size_t n) {
    std::size_t same = 0;
    for (std::size_t i = 0; i < n; ++i) same += a[i] == b[i];
    return same;
}

std::size_t count_equal(const std::int64_t* a, const std::int64_t* b, std::size_t n) {
    std::size_t same = 0;
    for (std::size_t i = 0; i < n; ++i) same += a[i] == b[i];
    return same;
}

BinaryCounts binary_counts(const double* predicted, const double* actual, std::size_t n,
                           double positive) {
    std::size_t pred_pos = 0, act_pos = 0, both = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool p = predicted[i] == positive, a = actual[i] == positive;
        pred_pos += p;
        act_pos += a;
        both += p && a;
    }
    BinaryCounts c;
    c.tp = both;
    c.fp = pred_pos - both;
    c.fn = act_pos - both;
    c.tn = n - pred_pos - act_pos + both;
    return c;
}

double log_loss(const double* p, const double* actual, std::size_t n, double positive, double eps) {
    const double hi = 1.0 - eps;
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double q1 = std::min(std::max(p[i], eps), hi);
        const double q0 = 1.0 - q1;
        const double q = actual[i] == positive ? q1 : q0;
        total -= std::log(q / (q0 + q1));
    }
    return total / static_cast<double>(n);
}

}  // namespace kernels
