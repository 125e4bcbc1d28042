// Distortion of a clustering: how far the samples lie from their nearest centre.
#pragma once

#include <cstddef>

namespace kernels {

// Mean over the n rows of `data` (n x d, row-major) of the Euclidean distance
// from the row to the nearest of the k rows of `centres` (k x d, row-major).
// The nearest distances are added in row order starting from 0, then divided
// by n. A NaN distance makes the row's nearest distance NaN. Requires n > 0,
// k > 0 (the caller checks).
double mean_nearest_distance(const double* data, std::size_t n, const double* centres,
                             std::size_t k, std::size_t d);

}  // namespace kernels
