// Goodness of fit of a two-class logistic model: log-likelihoods for the
// pseudo R squares and the Hosmer-Lemeshow grouping test. Labels are 0/1,
// held as doubles or as 64-bit integers.
#pragma once

#include "kernels/layout.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernels {

// Log-likelihoods of the labels y under the logistic model with linear score
// X w (no intercept is added) and under the intercept-only model fitted by
// maximum likelihood, whose probability is the share of ones in every row:
// n (s ln s + (1 - s) ln(1 - s)) for the share s. A single class has no such
// model: `null` is then 0 and `ones` is 0 or the row count.
struct LogLikelihoods {
    double model = 0.0;
    double null = 0.0;
    std::size_t ones = 0;
};
template <class T>
LogLikelihoods logistic_log_likelihoods(const MatrixView& X, const double* w, const T* y);

// Hosmer-Lemeshow statistic over g groups cut at the quantiles 0, 1/g, ..., 1
// of the probabilities p (linear interpolation between order statistics, as
// numpy.quantile's default): a group holds the rows above its lower edge and
// not above its upper edge, the lowest group also its lower edge. Groups that
// end up empty (repeated edges) are dropped. `valid` is false when some group
// has no binomial variance (every probability 0, or every one 1).
struct HosmerLemeshow {
    double statistic = 0.0;
    std::size_t groups = 0;
    bool valid = true;
};
template <class T>
HosmerLemeshow hosmer_lemeshow(const T* y, const double* p, std::size_t n, std::size_t g);

// Quantiles qs[0 .. m) of x (finite values), each interpolated linearly
// between order statistics as numpy.quantile's default does. Linear time: the
// order statistics are found through a histogram of the values.
std::vector<double> quantiles(const double* x, std::size_t n, const std::vector<double>& qs);

}  // namespace kernels
