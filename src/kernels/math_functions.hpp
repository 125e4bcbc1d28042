// Special functions for the statistics measures: digamma, the regularised
// incomplete beta function and the tails of the F distribution.
#pragma once

namespace kernels {

// psi(x), the logarithmic derivative of the gamma function, for x > 0.
double digamma(double x);

// Regularised incomplete beta function I_x(a, b), for a, b > 0 and 0 <= x <= 1.
double beta_inc(double a, double b, double x);

// Upper tail P(F > f) of the F distribution with (d1, d2) degrees of freedom.
double f_sf(double f, double d1, double d2);

}  // namespace kernels
