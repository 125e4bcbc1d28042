// Checks of numeric buffers: finite values, NaN and missing-value counts,
// constant samples. Every caller that validates or counts over a buffer uses
// these. Long buffers are cut into pieces spread over the cores.
#pragma once

#include "kernels/layout.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kernels {

// True when every value is finite (no NaN, no infinity).
bool all_finite(const double* x, std::size_t n);
// The same for a matrix read through strides.
bool all_finite(const MatrixView& m);

// True when some value is NaN / is infinite.
bool any_nan(const double* x, std::size_t n);
bool any_infinite(const double* x, std::size_t n);

// Number of NaN values: the missing entries of a column of doubles.
std::size_t count_nan(const double* x, std::size_t n);
// Number of NaN values in each column of a row-major table (n rows of k).
std::vector<std::size_t> count_nan_columns(const double* rows, std::size_t n, std::size_t k);
// The same for columns given by pointer (n values each): one task per column
// and piece of rows, so that few long columns and many short ones both keep
// every core busy.
std::vector<std::size_t> count_nan_columns(const std::vector<const double*>& cols, std::size_t n);
// Number of entries of a column of whole numbers equal to its missing marker
// (such as NaT's); none without a marker.
std::size_t count_missing(const std::int64_t* x, std::size_t n, std::optional<std::int64_t> missing);

// The largest |x| over the values that are not NaN: infinity when one is
// infinite, 0 when there is none. What decides whether values far from 1 need
// scaling (correlation.hpp's far_scale), in one vectorised pass.
double largest_magnitude(const double* x, std::size_t n);
// The same for each column given by pointer (n values each), one task per
// column and piece of rows.
std::vector<double> largest_magnitudes(const std::vector<const double*>& cols, std::size_t n);

// True when all n values are equal to the first (NaN is equal to nothing).
bool all_equal(const double* x, std::size_t n);

}  // namespace kernels
