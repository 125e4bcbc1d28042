// Contingency tables and the chi-square test of independence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernels {

// Counts of (a, b) code pairs. Codes are 0-based category numbers (such as
// pandas.factorize gives); a negative code marks a missing value and its row
// is left out, as pandas.crosstab leaves out missing values. Categories that
// end up without any row are dropped, so every row and column of the table
// holds at least one count.
struct Table {
    std::size_t rows = 0, cols = 0;
    std::vector<double> counts;  // row-major
    double at(std::size_t r, std::size_t c) const { return counts[r * cols + c]; }
};

Table crosstab(const std::int64_t* a, const std::int64_t* b, std::size_t n);

struct Chi2 {
    double statistic = 0.0;
    std::size_t dof = 0;
};

// Pearson's chi-square statistic of independence with (rows-1)(cols-1)
// degrees of freedom, as scipy.stats.chi2_contingency computes it: with
// `yates` and one degree of freedom, every |observed - expected| is reduced
// by at most 0.5 towards 0. A table with no degree of freedom gives 0.
Chi2 chi2_independence(const Table& t, bool yates);

// Upper tail of the chi-square distribution with `dof` degrees of freedom.
double chi2_sf(double x, double dof);

// Regularised upper incomplete gamma function Q(a, x).
double gamma_q(double a, double x);

}  // namespace kernels
