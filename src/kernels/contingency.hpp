// Contingency tables and the chi-square test of independence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernels {

// Pearson's chi-square test of independence of two columns of category codes
// (0-based category numbers, such as pandas.factorize gives) over n rows, as
// scipy.stats.chi2_contingency computes it on pandas.crosstab's table: a
// negative code marks a missing value and its row is left out; categories
// left without any row are dropped; the statistic has (rows-1)(cols-1)
// degrees of freedom, and with `yates` and one degree of freedom every
// |observed - expected| is reduced by at most 0.5 towards 0. A table with no
// degree of freedom gives 0; `rows` is 0 when no row has both codes.
//
// A table too large to hold (two columns of identifiers) is never formed:
// the statistic is then the sum over its cells with a count of
// observed^2 / expected, less the number of rows, which equals the sum over
// every cell of (observed - expected)^2 / expected.
struct Chi2 {
    double statistic = 0.0;
    std::size_t dof = 0;
    std::size_t rows = 0, cols = 0;
};
Chi2 chi2_independence(const std::int64_t* a, const std::int64_t* b, std::size_t n, bool yates);

// The test of every pair of the code columns (each of n rows), in the order
// (0, 1), (0, 2), ..., (1, 2), ...: each result equals chi2_independence's for
// that pair. The pairs are counted in parallel, each in one pass over codes
// held in the narrowest type that fits them.
std::vector<Chi2> chi2_independence_pairs(const std::vector<const std::int64_t*>& columns, std::size_t n,
                                          bool yates);

// The chi-square score of one feature of non-negative whole numbers x against
// labels y of exactly two classes (each row's class is whether y equals
// `high`), as scikit-learn's feature_selection.chi2 computes it: the sums of x
// per class are the observed counts, each class's share of the rows times the
// sum of x the expected ones, and the score is the sum over the lower class,
// then the higher one, of (observed - expected)^2 / expected. Every sum is
// exact (whole numbers below 2**53), so the score is the library's to the
// last bit. Gives false, and leaves `score` alone, when x holds a value that
// is not such a number or its sum reaches 2**53.
bool two_class_chi2(const double* x, const double* y, std::size_t n, double high, double& score);

// The test's p-value: the upper tail of its statistic, and 1 for a table
// without a degree of freedom (one row or one column: nothing to test).
double chi2_p_value(const Chi2& test);

// Upper tail of the chi-square distribution with `dof` degrees of freedom.
double chi2_sf(double x, double dof);

// Regularised upper incomplete gamma function Q(a, x).
double gamma_q(double a, double x);

}  // namespace kernels
