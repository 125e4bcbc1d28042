// Special functions for the statistics measures: digamma and the upper tail of
// the F distribution (through the regularised incomplete beta function).
#pragma once

namespace kernels {

// psi(x), the logarithmic derivative of the gamma function, for x > 0.
double digamma(double x);

// Upper tail P(F > f) of the F distribution with (d1, d2) degrees of freedom.
double f_sf(double f, double d1, double d2);

}  // namespace kernels
