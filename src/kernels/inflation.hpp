// Variance-inflation factors: for each column of a table, 1 / (1 - R^2) of
// its least-squares fit on the other columns, taken from the table's cross
// products (one factorisation for every column) instead of one regression a
// column.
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
    std::vector<double> solution;  // A^-1 b (the pseudo-inverse's) for the b given, if any
};
UnitGramInverse unit_gram_inverse(const std::vector<double>& A, std::size_t k, const std::vector<double>& b = {});

// Variance-inflation factors of k columns from their raw cross products
// G = X'X (k x k, row-major), as the regression of each column on all the
// others without an added intercept gives them: VIF_j = G_jj * (G^-1)_jj, the
// ratio of the column's sum of squares to its residual sum of squares. A
// column that the others reproduce exactly gets +infinity; an all-zero column
// NaN. Where `centre_total[j]` is given (some other column is a nonzero
// constant, so the regression has an intercept) the centred sum of squares
// `centred_ss[j]` replaces G_jj in the numerator.
void variance_inflation(const std::vector<double>& G, std::size_t k,
                        const std::vector<bool>& centre_total, const std::vector<double>& centred_ss,
                        std::vector<double>& vif);

// The cross products of a table's k columns (n rows each, all finite) that
// the regressions of its inflation factors need, computed once for all
// rounds of a filter. Each column is first scaled by a power of two when its
// values lie far from 1 (which changes no factor).
struct TableProducts {
    std::size_t n = 0, k = 0;
    std::vector<double> G;            // X'X, k x k, row-major
    std::vector<double> sums;         // X'1
    std::vector<double> centred_ss;   // sum of (x - mean)^2; 0 for a column of one value
    std::vector<char> nonzero_constant;  // the column holds one value, not 0, throughout
};
TableProducts table_products(const std::vector<const double*>& cols, std::size_t n);

// The inflation factor of each of the `active` columns (indices into the
// table, in the order given) among the active columns, as statsmodels'
// variance_inflation_factor computes it on the table of those columns: the
// least-squares fit of the column on the others as they are, with no
// intercept added; R^2 about the mean when the others hold a nonzero constant
// column, or span the constant vector, and about 0 otherwise; the factor
// 1 / (1 - R^2) in the same steps, so that it rounds as statsmodels' does.
// A column the others reproduce exactly (its unexplained share within
// kExactShare times the number of columns) gets +infinity, where statsmodels
// divides by zero or finds a factor made of rounding; an all-zero column NaN.
std::vector<double> regression_inflation(const TableProducts& t, const std::vector<std::size_t>& active);

}  // namespace kernels
