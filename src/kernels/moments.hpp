// Central moments of a sample (as central_moments.hpp computes them) and the
// statistics drawn from them.
#pragma once

#include <cstddef>

namespace kernels {

struct Moments {
    std::size_t n = 0;  // values counted (NaN is skipped)
    double mean = 0.0;
    double mean_low = 0.0;  // what rounding `mean` to a double left out
    double m2 = 0.0, m3 = 0.0, m4 = 0.0;  // sums of the 2nd..4th powers of deviations
    double lo = 0.0, hi = 0.0;            // the smallest and the largest value counted (when n > 0)
};

// The largest magnitude among the values counted (0 when there is none): the
// pass that took the moments tells whether they need taking again on values
// scaled nearer 1 (correlation.hpp's far_scale_of).
double largest_magnitude(const Moments& m);

// Population (biased) skewness g1 = m3/n / (m2/n)^1.5; NaN below 2 values or without spread.
double skew_population(const Moments& m);
// Population excess kurtosis (Fisher) g2 = m4/n / (m2/n)^2 - 3.
double kurtosis_population(const Moments& m);
// Variance with `ddof` degrees of freedom subtracted.
double variance(const Moments& m, double ddof);

}  // namespace kernels
