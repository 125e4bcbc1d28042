// A two-variable Gaussian kernel density estimate over a regular grid, for a
// second variable of a few distinct values (a class label): the values that
// scipy's gaussian_kde gives with its default (Scott's) bandwidth at the grid
// points of seaborn's two-variable density plot, computed from binned counts
// instead of a sum over every row at every grid point.
#pragma once

#include <cstddef>
#include <vector>

namespace kernels {

struct DensityGrid {
    bool ok = false;
    std::vector<double> xs, ys;   // the grid's points along x and along y
    std::vector<double> density;  // ys.size() rows of xs.size() values: row r lies at ys[r]
};

// The estimate from the m rows where both x and y are finite,
//   f(X, Y) = 1/m sum_i N((X - x_i, Y - y_i); 0, H),  H = m^(-1/3) C,
// C the rows' covariance matrix (divisor m - 1) and m^(-1/3) the square of
// Scott's factor m^(-1/6) for two variables. The grid has `points` values
// along each axis, from the smallest value less `cut` bandwidths (the square
// roots of H's diagonal) to the largest plus as many, spaced as
// numpy.linspace spaces them.
//
// H factors into N(dy; 0, h_yy) N(dx - b dy; 0, s^2), b = h_xy / h_yy and
// s^2 = h_xx - h_xy^2 / h_yy, so the rows of one y value add up to a sum of
// one-variable Gaussians of their x values, read at points sheared by
// b (Y - y): that sum is taken by linear binning onto a grid of step s / 32
// and a discrete convolution, and read by linear interpolation. The result is
// within about 1e-4 of the peak of the exact sum.
//
// Values far from 1 (1e-160, 1e200) are taken scaled by a power of two, x
// and y each by its own, and the grid and the density turned back into their
// units: the estimate is the same, to the last bit, as that of the values
// scaled near 1, whose squares neither vanish nor overflow.
//
// `ok` is false (and the vectors empty) when fewer than two rows are finite,
// y takes more than `max_values` distinct values, `points` is below 2, H is
// singular (x or y constant over the rows, or one a linear function of the
// other), or the estimate does not hold in doubles (the spreads of both x and
// y far below 1e-154, or far above 1e154: density values beyond the largest
// double or below the normal range, or grid points beyond the largest double).
DensityGrid density_grid(const double* x, const double* y, std::size_t n, std::size_t points, double cut,
                         std::size_t max_values);

// The contour levels of seaborn's two-variable density plot: `count`
// proportions p evenly spaced from `thresh` to 1 (as numpy.linspace spaces
// them), each turned into the density value that encloses that share of the
// grid's mass. With the values sorted from the largest down and their running
// sums divided by the total, the level of p is the value at the first place
// where that share reaches 1 - p (the smallest value when it never does).
// The density values are finite (as density_grid gives them).
std::vector<double> iso_proportion_levels(const std::vector<double>& density, double thresh, std::size_t count);

}  // namespace kernels
