#include "kernels/model_fit.hpp"

#include <algorithm>
#include <cmath>

namespace kernels {

namespace {

// log(1 + e^t) without overflow.
double softplus(double t) { return t > 0 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t)); }

}  // namespace

LogLikelihoods logistic_log_likelihoods(const double* const* cols, std::size_t n, std::size_t k,
                                        const double* w, const double* y) {
    // log q = -softplus(-t), log(1 - q) = -softplus(t) for q = 1 / (1 + e^-t).
    const double null_pos = -softplus(-w[0]), null_neg = -softplus(w[0]);
    LogLikelihoods ll;
    for (std::size_t i = 0; i < n; ++i) {
        double t = 0.0;
        for (std::size_t j = 0; j < k; ++j) t += cols[j][i] * w[j];
        if (y[i] == 1.0) {
            ll.model -= softplus(-t);
            ll.null += null_pos;
        } else {
            ll.model -= softplus(t);
            ll.null += null_neg;
        }
    }
    return ll;
}

double quantile(std::vector<double>& work, double q) {
    const std::size_t n = work.size();
    const double pos = q * static_cast<double>(n - 1);
    std::size_t lo = static_cast<std::size_t>(std::floor(pos));
    if (lo >= n - 1) lo = n - 1;
    const double frac = pos - static_cast<double>(lo);
    std::nth_element(work.begin(), work.begin() + lo, work.end());
    const double a = work[lo];
    if (frac == 0.0 || lo + 1 >= n) return a;
    const double b = *std::min_element(work.begin() + lo + 1, work.end());
    // numpy's lerp: a + (b - a) * t, mirrored for t >= 0.5.
    const double diff = b - a;
    return frac >= 0.5 ? b - diff * (1.0 - frac) : a + diff * frac;
}

HosmerLemeshow hosmer_lemeshow(const double* y, const double* p, std::size_t n, std::size_t g) {
    std::vector<double> work(p, p + n), edges(g + 1);
    for (std::size_t e = 0; e <= g; ++e)
        edges[e] = quantile(work, static_cast<double>(e) / static_cast<double>(g));
    std::vector<double> observed(g, 0.0), expected(g, 0.0), size(g, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // First group whose upper edge is not below p: the group (lo, hi].
        std::size_t k = static_cast<std::size_t>(
            std::lower_bound(edges.begin() + 1, edges.end(), p[i]) - (edges.begin() + 1));
        if (k >= g) k = g - 1;
        observed[k] += y[i];
        expected[k] += p[i];
        size[k] += 1.0;
    }
    HosmerLemeshow hl;
    for (std::size_t k = 0; k < g; ++k) {
        if (size[k] == 0.0) continue;
        ++hl.groups;
        const double variance = expected[k] * (1.0 - expected[k] / size[k]);
        if (!(variance > 0.0)) {
            hl.valid = false;
            continue;
        }
        const double d = observed[k] - expected[k];
        hl.statistic += d * d / variance;
    }
    return hl;
}

}  // namespace kernels
