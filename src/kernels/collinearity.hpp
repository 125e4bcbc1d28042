// Cross-products of feature columns and the variance-inflation factors drawn
// from them.
#pragma once

#include <cstddef>
#include <vector>

namespace kernels {

// Column means and the centred cross-product matrix C (k x k, row-major,
// C[a*k+b] = sum_i (x_ia - m_a)(x_ib - m_b)) of k columns of n rows, columns
// given by pointer. One blocked pass builds the whole matrix, its rows of
// tiles spread over the cores (the sums are the same on any number of them).
void centred_cross_products(const double* const* cols, std::size_t n, std::size_t k, double* means,
                            double* C);

// Pearson matrix (k x k, row-major) from a centred cross-product matrix: NaN
// for a pair with a column without spread, 1 on the diagonal otherwise.
void pearson_from_cross_products(const double* C, std::size_t n, std::size_t k, double* R);

// Eigen-decomposition of a symmetric k x k matrix (cyclic Jacobi): A is
// destroyed, w receives the eigenvalues, V (row-major) the eigenvectors as
// columns.
void symmetric_eigen(std::vector<double>& A, std::size_t k, std::vector<double>& w,
                     std::vector<double>& V);

// Variance-inflation factors of k columns from their raw cross products
// G = X'X (k x k, row-major), as the regression of each column on all the
// others without an added intercept gives them: VIF_j = G_jj * (G^-1)_jj, the
// ratio of the column's sum of squares to its residual sum of squares. A
// column that the others reproduce exactly gets +infinity; an all-zero column
// NaN. Where `centre_total[j]` is given (some other column is a nonzero
// constant, so the regression has an intercept) the centred sum of squares
// `centred_ss[j]` replaces G_jj in the numerator. The inverse is a
// pseudo-inverse taken from one eigen-decomposition of the scaled matrix, so
// collinear columns elsewhere do not disturb the others' factors.
void variance_inflation(const std::vector<double>& G, std::size_t k,
                        const std::vector<bool>& centre_total, const std::vector<double>& centred_ss,
                        std::vector<double>& vif);

// The screening of feature columns for a model: their Pearson matrix, each
// column's Pearson correlation with the target, and their variance-inflation
// factors. k columns of n rows (given by pointer, NaN marking a missing value,
// no infinity) and the target (n values, NaN missing).
//
// Without a missing value everything comes from one centred cross-product
// matrix of the columns and the target. With one, the Pearson matrix takes
// each pair over the rows where both are present (as pandas' corr), each
// target correlation the rows where the column and the target are, and the
// inflation factors the rows where every column is. A column of one value has
// no spread, however its mean rounds: it correlates with nothing; when some
// column is a nonzero constant the factors are those of a regression with an
// intercept (variance_inflation's centre_total).
struct CorrelationScreen {
    std::vector<double> pearson;  // k x k, row-major
    std::vector<double> target;   // k
    std::vector<double> vif;      // k
};
CorrelationScreen screen_correlations(const std::vector<const double*>& cols, std::size_t n,
                                      const double* target);

}  // namespace kernels
