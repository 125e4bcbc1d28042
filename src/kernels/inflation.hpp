// Variance-inflation factors: for each column of a table, 1 / (1 - R^2) of
// its least-squares fit on the other columns and an intercept, taken from the
// table's centred cross products (one factorisation for every column) instead
// of one regression a column.
#pragma once

#include <cstddef>
#include <vector>

namespace kernels {

// A column counts as an exact combination of others when the share of its
// length that they leave unexplained (its squared residual over its sum of
// squares) is at most kExactShare times the number of columns: below that,
// rounding in the cross products decides whether anything is left.
constexpr double kExactShare = 1e-14;

// The inverse of a unit-diagonal cross-product matrix A (k x k, row-major:
// the cross products of k columns scaled to length 1), from one pivoted
// Cholesky factorisation: the columns are taken in turn, each time the one
// that those already taken leave the most unexplained, until every column
// left is within k * kExactShare of their span.
//
// When every column is taken (the matrix is well-conditioned: no column is
// within that share of the span of those taken before it) the diagonal is the
// inverse's. Otherwise (more columns than rows, exact combinations) each
// column is judged on its own: a column that the factor does not take, or
// whose weight outside the factor's span exceeds 1e-10, is an exact
// combination of the others; for every other column the diagonal is that of
// the pseudo-inverse, which for such a column is again 1 / its unexplained
// share.
struct UnitGramInverse {
    std::vector<double> diagonal;  // (A^-1)_jj, or the pseudo-inverse's
    std::vector<char> exact;       // column j is an exact combination of the others
};
UnitGramInverse unit_gram_inverse(const std::vector<double>& A, std::size_t k);

// Cross products of a table's k columns (n rows each, all finite) about their
// means, computed once for all rounds of a filter. Each column is first scaled
// by a power of two when its values lie far from 1 (which changes no factor).
// A column of one value throughout has no spread, however its mean rounds: its
// row and column of C are 0.
struct CentredProducts {
    std::size_t n = 0, k = 0;
    std::vector<double> C;  // k x k, row-major
};
CentredProducts centred_products(const std::vector<const double*>& cols, std::size_t n);

// The inflation factor of each of the `active` columns (indices into the k x k
// centred cross products C, in the order given) among the active columns:
// 1 / (1 - R^2) of the column's least-squares fit on the other active columns
// with an intercept, R^2 taken about its mean. That is the diagonal of the
// inverse of the active columns' correlation matrix, and it does not change
// when a column is shifted or scaled. A column without spread (C_jj = 0) has
// no factor (NaN) and takes no part in the others' fits; a column that the
// others reproduce exactly (its unexplained share within kExactShare times the
// number of columns) gets +infinity.
std::vector<double> centred_inflation(const std::vector<double>& C, std::size_t k,
                                      const std::vector<std::size_t>& active);

// Factors that agree to within this share of the larger are equal but for
// rounding (two columns that explain each other alike).
constexpr double kFactorTie = 1e-9;

// The position of the factor a filter removes: the largest, or among factors
// within kFactorTie of the largest the first; NaN factors are passed over.
// `factors.size()` when every factor is NaN.
std::size_t largest_factor(const std::vector<double>& factors);

}  // namespace kernels
