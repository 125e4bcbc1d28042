// Central moments of long samples, spread over the cores: each piece of a
// sample is summed in two passes while it sits in cache (mean, then powers of
// the deviations), and the pieces are merged in order with the exact pairwise
// formulas, so one sweep over memory suffices and the result does not depend
// on the number of cores. Each piece's mean is corrected by the mean of its
// deviations and kept with what its rounding leaves out, so that merging does
// not turn the rounding of a mean far from 0 into spread; a piece whose values
// are all equal has none. NaN values are skipped. The result feeds the
// skewness, kurtosis and variance formulas of moments.hpp.
#pragma once

#include "kernels/moments.hpp"

#include <cstddef>
#include <vector>

namespace kernels {

Moments central_moments(const double* x, std::size_t n);

// Several samples at once (samples[i] holds sizes[i] values).
std::vector<Moments> central_moments(const std::vector<const double*>& samples,
                                     const std::vector<std::size_t>& sizes);

// The columns of a row-major table (n rows of k values).
std::vector<Moments> column_moments(const double* rows, std::size_t n, std::size_t k);

// Moments of the union of two disjoint parts.
Moments merge(const Moments& a, const Moments& b);

}  // namespace kernels
