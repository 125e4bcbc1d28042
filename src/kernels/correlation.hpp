// Correlation coefficients over plain buffers.
//
// Matrices are column-major: column j of an n-row table starts at cols + j * n.
// NaN marks a missing value.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace kernels {

// Pearson's r of two equally long samples, computed from centred values (the
// result scipy.stats.pearsonr gives), each sample first scaled by a power of
// two so that values near the ends of the double range (1e-170, 1e155) keep
// their r. Any NaN makes the result NaN; a constant sample gives NaN.
double pearson(const double* x, const double* y, std::size_t n);

// The power of two that brings the largest finite magnitude of x near 1 (NaN
// is passed over; 1 when there is nothing to scale, or when a value is
// infinite). Scaling by it is exact: every coefficient of this file, and
// every ratio of sums of products, is the same on the scaled values.
double unit_scale(const double* x, std::size_t n);
// The same, but 1 while the magnitudes stay within 2**-100 .. 2**100, where
// sums of squares of any realistic number of rows, and products of two such
// sums, neither overflow nor vanish: the values are used as they are.
double far_scale(const double* x, std::size_t n);
// Both from the largest magnitude itself (buffer_checks' largest_magnitude,
// or the extremes a pass over the values already found).
double unit_scale_of(double largest);
double far_scale_of(double largest);
// x brought near 1: x itself when far_scale(x) is 1, else a copy of it, scaled
// by that power of two, held in `store` (which must outlive the result). The
// factor goes to `scale` when given.
const double* near_one(const double* x, std::size_t n, std::vector<double>& store, double* scale = nullptr);
// x scaled by the power of two `scale`: x itself when it is 1, else a copy in
// `store` (which must outlive the result).
const double* scaled_by(const double* x, std::size_t n, double scale, std::vector<double>& store);

// The k x k Pearson matrix of the k columns (n values each), each pair over the rows where both
// values are finite, computed as pandas' DataFrame.corr (min_periods=1)
// computes it, to the last bit: NaN where a pair has no spread over such rows
// (fewer than two of them, or a constant side), not clipped to [-1, 1], the
// diagonal as the arithmetic leaves it (1 or a rounding away from it).
// `out` receives k * k values, row-major (out[i * k + j]).
void pearson_matrix(const std::vector<const double*>& cols, std::size_t n, double* out);

// 1-based ranks with ties given the average of the ranks they span.
void average_ranks(const double* x, std::size_t n, double* ranks);

// Spearman's rho (Pearson's r of the average ranks). NaN in, NaN out.
double spearman(const double* x, const double* y, std::size_t n);

// Kendall's tau-b, in O(n log n). NaN in, NaN out; NaN when either sample is
// constant.
double kendall_tau_b(const double* x, const double* y, std::size_t n);

// The smaller and the larger of exactly two distinct values, when the sample
// holds no others (no NaN either).
struct TwoValues {
    double low, high;
};
std::optional<TwoValues> two_values(const double* v, std::size_t n);

}  // namespace kernels
