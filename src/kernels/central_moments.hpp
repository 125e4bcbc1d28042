// Central moments of a long sample in two blocked passes (mean, then the
// powers of the deviations), spread over the cores for long samples. NaN values
// are skipped. The result feeds the skewness, kurtosis and variance formulas of
// moments.hpp.
#pragma once

#include "kernels/moments.hpp"

#include <cstddef>

namespace kernels {

Moments central_moments(const double* x, std::size_t n);

}  // namespace kernels
