// Cross-products of feature columns, and the screening of the columns for a
// model drawn from them (the inflation factors themselves: inflation.hpp).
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

// A column of one value throughout has no spread, however its mean rounds:
// its row and column of the centred cross products C (k x k) are set to 0.
void clear_constant_columns(const double* const* cols, std::size_t n, std::size_t k, double* C);

// Pearson matrix (k x k, row-major) from a centred cross-product matrix: NaN
// for a pair with a column without spread, 1 on the diagonal otherwise.
void pearson_from_cross_products(const double* C, std::size_t n, std::size_t k, double* R);

// The screening of feature columns for a model: their Pearson matrix, each
// column's Pearson correlation with the target, and their variance-inflation
// factors. k columns of n rows (given by pointer, NaN marking a missing value,
// no infinity) and the target (n values, NaN missing).
//
// Without a missing value everything comes from one centred cross-product
// matrix of the columns and the target. With one, the Pearson matrix takes
// each pair over the rows where both are present (as pandas' corr), each
// target correlation the rows where the column and the target are, and the
// inflation factors (inflation.hpp's centred_inflation: each column's fit on
// the others with an intercept) the rows where every column is. A column of
// one value has no spread, however its mean rounds: it correlates with nothing
// and has no inflation factor (NaN).
struct CorrelationScreen {
    std::vector<double> pearson;  // k x k, row-major
    std::vector<double> target;   // k
    std::vector<double> vif;      // k
};
CorrelationScreen screen_correlations(const std::vector<const double*>& cols, std::size_t n,
                                      const double* target);

}  // namespace kernels
