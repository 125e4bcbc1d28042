// A least-squares line through a cloud of points with a 95% band around it,
// in closed form: what a pairs bootstrap of the fit estimates, without
// refitting the line a thousand times over every row.
#pragma once

#include <cstddef>
#include <vector>

namespace kernels {

// The line y = a + b x fitted by least squares to the rows where neither x
// nor y is NaN, evaluated at `points` evenly spaced values from the smallest
// to the largest such x (as numpy.linspace spaces them), with the band
// fit +- z * se, where se is the standard error of the fitted mean at each
// point under the heteroscedasticity-consistent (sandwich) variance of the
// coefficients: the spread a bootstrap over (x, y) pairs estimates. Values
// far from 1 (1e-170, 1e160) are taken scaled by a power of two, x and y each
// by its own, and the results turned back into their units: the same, to the
// last bit, as for the values scaled near 1. `ok` is false (and the vectors
// empty) when the rows hold an infinite value, fewer than three rows are
// left, x does not vary over them, or the band reaches past the largest
// double.
struct LineBand {
    bool ok = false;
    std::vector<double> grid, fit, lower, upper;
};
LineBand line_band(const double* x, const double* y, std::size_t n, std::size_t points, double z);

}  // namespace kernels
