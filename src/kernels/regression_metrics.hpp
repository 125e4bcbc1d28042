// Error measures of predictions against a numeric ground truth. Long buffers are cut into pieces spread over the cores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernels {

// Sums of the squared and of the absolute differences.
double squared_error_sum(const double* predicted, const double* actual, std::size_t n);
// The sum of the squared differences (as squared_error_sum) and the largest
// magnitude on each side (NaN passed over; buffer_checks' largest_magnitude),
// in one pass: what tells whether the values lie far from 1 in magnitude
// (correlation.hpp's far_scale_of).
struct SquaredErrors {
    double sum = 0.0, largest_predicted = 0.0, largest_actual = 0.0;
};
SquaredErrors squared_errors(const double* predicted, const double* actual, std::size_t n);
double absolute_error_sum(const double* predicted, const double* actual, std::size_t n);

// The same over whole numbers: each difference is taken exactly, then squared
// or made absolute as a double (64-bit values beyond 2**53 differ by less
// than their rounding to doubles would).
double squared_error_sum(const std::int64_t* predicted, const std::int64_t* actual, std::size_t n);
double absolute_error_sum(const std::int64_t* predicted, const std::int64_t* actual, std::size_t n);

// R square, 1 - residual / total, from a residual sum of squares taken on
// both samples scaled by the power of two `residual_scale` and a total sum of
// squares taken on the ground truth scaled by the power of two `total_scale`
// (correlation.hpp's far_scale_of; 1 for sums of the values as they are).
// The scales come back out as a shift of the ratio's exponent, so that the
// ratio needs no sum beyond the double range: a ratio beyond it makes R
// square -inf, one below it makes R square 1. A constant ground truth (total
// 0) gives 1 for a perfect prediction and 0 otherwise (scikit-learn's rule).
double r_square_of_scaled(double residual, double residual_scale, double total, double total_scale);

// Sum of squares of whole numbers about their mean (0 for a constant
// sample): taken relative to the first value, exactly, so that their spread
// survives where the doubles' spacing is coarser than it.
double total_square_sum(const std::int64_t* x, std::size_t n);

}  // namespace kernels
