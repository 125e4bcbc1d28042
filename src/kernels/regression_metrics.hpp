// Error measures of predictions against a numeric ground truth, and checks of
// numeric buffers. Long buffers are cut into pieces spread over the cores.
#pragma once

#include <cstddef>
#include <vector>

namespace kernels {

// Sums of the squared and of the absolute differences.
double squared_error_sum(const double* predicted, const double* actual, std::size_t n);
double absolute_error_sum(const double* predicted, const double* actual, std::size_t n);

// Residual and total sums of squares of the coefficient of determination; the
// total is taken about the mean of `actual` (0 when every value of `actual` is
// the same).
struct SquareSums {
    double residual = 0.0;
    double total = 0.0;
};
SquareSums square_sums(const double* predicted, const double* actual, std::size_t n);

// True when every value is finite.
bool all_finite(const double* x, std::size_t n);

// Number of NaN values.
std::size_t count_nan(const double* x, std::size_t n);

// Number of NaN values in each column of a row-major table (n rows of k).
std::vector<std::size_t> count_nan_columns(const double* rows, std::size_t n, std::size_t k);

}  // namespace kernels
