// Goodness of fit of a two-class logistic model: log-likelihoods for the
// pseudo R squares and the Hosmer-Lemeshow grouping test.
#pragma once

#include <cstddef>
#include <vector>

namespace kernels {

// Log-likelihoods of 0/1 labels y under the logistic model with linear score
// X w (X row i is cols[0][i], cols[1][i], ...; no intercept is added) and
// under the null model whose score is w[0] in every row.
struct LogLikelihoods {
    double model = 0.0;
    double null = 0.0;
};
LogLikelihoods logistic_log_likelihoods(const double* const* cols, std::size_t n, std::size_t k,
                                        const double* w, const double* y);

// Hosmer-Lemeshow statistic over groups cut at the quantiles 0, 1/g, ..., 1 of
// the probabilities p (linear interpolation between order statistics): a group
// holds the rows above its lower edge and not above its upper edge, the lowest
// group also its lower edge. Groups that end up empty (repeated edges) are
// dropped. `valid` is false when some group has no binomial variance
// (every expected count 0 or equal to the group size).
struct HosmerLemeshow {
    double statistic = 0.0;
    std::size_t groups = 0;
    bool valid = true;
};
HosmerLemeshow hosmer_lemeshow(const double* y, const double* p, std::size_t n, std::size_t g);

// q-quantile of x (0 <= q <= 1), with linear interpolation between the order
// statistics, as numpy.quantile's default. Reorders `work` (a copy of x).
double quantile(std::vector<double>& work, double q);

}  // namespace kernels
