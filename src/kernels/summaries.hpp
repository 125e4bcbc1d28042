// Column summaries with the arithmetic of pandas 1.5 on numpy 1.23.
//
// A summary table is rounded to three decimals and sorted on its unrounded
// values, so the numbers must agree with the data-frame library's to the last
// bit, not merely closely: sums are numpy's sums (missing values taken as 0
// in place, as pandas' nanops do), skewness and kurtosis follow
// pandas' nanskew/nankurt formulas and quartiles numpy's linear percentile.
// NaN marks a missing value throughout.
#pragma once

#include <cstddef>

namespace kernels {

// Sum of n contiguous values in the order numpy's add.reduce takes them: 0,
// plus each block of 8192 values (the ufunc buffer) in turn, a block summed
// pairwise in blocks of up to 128 with eight accumulators each.
double pairwise_sum(const double* x, std::size_t n);

// The statistics of pandas' Series.describe() for a numeric column.
struct Description {
    double count = 0.0;  // values present
    double mean, std, min, q25, q50, q75, max;  // NaN when undefined
};

Description describe(const double* x, std::size_t n);

// numpy.percentile(sorted, 100 * q) with linear interpolation, for n >= 1
// ascending values without NaN.
double percentile_linear(const double* sorted, std::size_t n, double q);

// Bias-corrected sample skewness (pandas nanskew): NaN below 3 values present,
// 0 for a column without spread.
double nanskew(const double* x, std::size_t n);

// Bias-corrected excess kurtosis (pandas nankurt): NaN below 4 values present,
// 0 for a column without spread.
double nankurt(const double* x, std::size_t n);

}  // namespace kernels
