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
#include <cstdint>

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

// The same for a column of whole numbers (which has no missing value). The
// quartiles interpolate with the exact difference of the two neighbouring
// values, as numpy does on integers; where that difference overflows the
// column's own type (a wide range of 8- to 32-bit values, or of 64-bit values
// beyond 2**63), numpy's would wrap around and this one does not.
Description describe(const std::int64_t* x, std::size_t n);
Description describe(const std::uint64_t* x, std::size_t n);

// numpy's linear interpolation between neighbouring order statistics a <= b
// at fraction t, given their difference: taken from b's side for t >= 0.5.
inline double interpolate(double a, double b, double diff, double t) {
    return t >= 0.5 ? b - diff * (1.0 - t) : a + diff * t;
}

// Bias-corrected sample skewness (pandas nanskew): NaN below 3 values present,
// 0 for a column without spread.
double nanskew(const double* x, std::size_t n);

// Bias-corrected excess kurtosis (pandas nankurt): NaN below 4 values present,
// 0 for a column without spread.
double nankurt(const double* x, std::size_t n);

}  // namespace kernels
