// Checks of the kernels' buffer checks and the screening kernels that rest on
// them, against plain loops. Prints one line per failed check and "all ok"
// when none failed; exits 1 on a failure.
#include "kernels/buffer_checks.hpp"
#include "kernels/collinearity.hpp"
#include "kernels/contingency.hpp"
#include "kernels/correlation.hpp"

#include "plain_checks.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

using plain_checks::check;
using plain_checks::kInf;
using plain_checks::kNaN;

// The reference count the kernel results are compared to: one isnan test per value, with no lanes
// or pieces.
std::size_t naive_nan_count(const double* x, std::size_t n) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) k += std::isnan(x[i]) ? 1 : 0;
    return k;
}

// Sizes around the eight lanes and across the pieces of 65536 values.
const std::vector<std::size_t> kSizes = {0, 1, 2, 7, 8, 9, 15, 16, 17, 65535, 65536, 65537, 200003};

// Each size first gets a vector of 1.5 only, which must pass. Then NaN, +inf and -inf go one at a
// time into each place. all_finite must fail for all three, any_nan must hold only for the NaN,
// and any_infinite only for the two infinities.
void finite_values() {
    for (std::size_t n : kSizes) {
        std::vector<double> x(n, 1.5);
        check(kernels::all_finite(x.data(), n), "all finite", static_cast<long long>(n));
        // For n of 0 this list holds 0, 0 and the wrapped n - 1. The break below stops the loop
        // before any of them indexes the empty vector.
        std::vector<std::size_t> places = {0, n / 2, n - 1};
        // Only sizes 65537 and 200003 qualify. 65535 and 65536 are the last value of the first
        // piece of 65536 and the first of the next, so a bad value on either side of the boundary
        // must be seen.
        if (n > 65536) places.insert(places.end(), {65535, 65536});
        for (std::size_t at : places) {
            if (n == 0) break;
            for (double bad : {kNaN, kInf, -kInf}) {
                x[at] = bad;
                check(!kernels::all_finite(x.data(), n), "a value not finite", static_cast<long long>(n),
                      static_cast<long long>(at));
                check(kernels::any_nan(x.data(), n) == std::isnan(bad), "any_nan", static_cast<long long>(n));
                check(kernels::any_infinite(x.data(), n) == std::isinf(bad), "any_infinite",
                      static_cast<long long>(n));
                // Restoring 1.5 keeps exactly one bad value in the vector for each check.
                x[at] = 1.5;
            }
        }
    }
}

void nan_counts() {
    // The fixed seed makes the data, and so any failing size, the same on every run.
    std::mt19937_64 rng(7);
    for (std::size_t n : kSizes) {
        std::vector<double> x(n);
        // About one value in five is NaN. The others are whole numbers from -50 to 49.
        for (double& v : x) v = rng() % 5 == 0 ? kNaN : static_cast<double>(rng() % 100) - 50.0;
        check(kernels::count_nan(x.data(), n) == naive_nan_count(x.data(), n), "count_nan",
              static_cast<long long>(n));
    }
    // Columns of a row-major table and columns given by pointer.
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{70001}}) {
        // Five columns; a row-major table of n rows holds column j of row i at i * 5 + j.
        const std::size_t k = 5;
        // With n of 0 the table is empty, yet each call must still return five counts, each 0.
        std::vector<double> rows(n * k);
        for (double& v : rows) v = rng() % 3 == 0 ? kNaN : 1.0;
        std::vector<std::vector<double>> cols(k, std::vector<double>(n));
        std::vector<const double*> ptr;
        for (std::size_t j = 0; j < k; ++j) {
            // This copies the table column by column, so cols[j] and the pointer form see the same
            // values as the row-major form. For example, row 2, column 3 comes from index 13.
            for (std::size_t i = 0; i < n; ++i) cols[j][i] = rows[i * k + j];
            ptr.push_back(cols[j].data());
        }
        const auto by_rows = kernels::count_nan_columns(rows.data(), n, k);
        const auto by_pointer = kernels::count_nan_columns(ptr, n);
        check(by_rows.size() == k && by_pointer.size() == k, "one count per column");
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t expected = naive_nan_count(cols[j].data(), n);
            check(by_rows[j] == expected, "count_nan_columns of rows", static_cast<long long>(n),
                  static_cast<long long>(j));
            check(by_pointer[j] == expected, "count_nan_columns of pointers", static_cast<long long>(n),
                  static_cast<long long>(j));
        }
    }
    // The marker is the smallest int64, present twice in the data below.
    const std::int64_t marker = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::int64_t> whole = {3, marker, 0, marker, -1};
    check(kernels::count_missing(whole.data(), whole.size(), marker) == 2, "missing marker counted");
    // Without a marker nothing counts as missing, even though the marker values are still in the
    // data.
    check(kernels::count_missing(whole.data(), whole.size(), std::nullopt) == 0, "no marker, nothing missing");
}

void equal_values() {
    const std::vector<double> same = {2.0, 2.0, 2.0}, differs = {2.0, 2.0, 3.0}, nan_first = {kNaN};
    check(kernels::all_equal(same.data(), same.size()), "equal values");
    check(!kernels::all_equal(differs.data(), differs.size()), "a different last value");
    // A single NaN is not equal to itself, so one NaN is not "all equal".
    check(!kernels::all_equal(nan_first.data(), 1), "NaN equals nothing, itself included");
    // A length of 0 counts as all equal.
    check(kernels::all_equal(same.data(), 0), "no value");
}

// Exactly two distinct values, none of them NaN, wherever a NaN stands.
void two_distinct_values() {
    // low and high are compared only where two is true; the zeros elsewhere are never read.
    struct Case {
        const char* what;
        std::vector<double> v;
        bool two;
        double low, high;
    };
    // In the -0.0 case the expected low of 0 passes the == check whether the kernel returns -0.0
    // or 0.0, since the two compare equal.
    const Case cases[] = {
        {"two values", {1, 2, 1, 2}, true, 1, 2},
        {"two values, the larger first", {5, -3, -3}, true, -3, 5},
        {"-0.0 and 0.0 one value", {-0.0, 1, 0.0}, true, 0, 1},
        {"two infinities", {kInf, -kInf}, true, -kInf, kInf},
        {"one value", {4, 4, 4}, false, 0, 0},
        {"three values", {1, 2, 3}, false, 0, 0},
        {"NaN first beside one value", {kNaN, 1, 1}, false, 0, 0},
        {"NaN last beside one value", {1, 1, kNaN}, false, 0, 0},
        {"NaN between two values", {1, kNaN, 2}, false, 0, 0},
        {"NaN alone", {kNaN, kNaN}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto got = kernels::two_values(c.v.data(), c.v.size());
        check(got.has_value() == c.two, c.what);
        // The bounds are checked only when both the kernel and the case say there are two values.
        if (got && c.two) check(got->low == c.low && got->high == c.high, c.what);
    }
}

void strided_matrix() {
    // A 3 x 4 block, row-major; views of all of it, of its transpose, and of
    // every other column (the skipped ones hold NaN, which must not count).
    std::vector<double> block = {1, kNaN, 2, kNaN, 3, kNaN, 4, kNaN, 5, kNaN, 6, kNaN};
    // The views describe the block as 3 rows by 4 columns with steps 4 and 1, its transpose as 4
    // by 3 with steps 1 and 4, and every other column as 3 by 2 with steps 4 and 2.
    kernels::MatrixView whole{block.data(), 3, 4, 4, 1};
    kernels::MatrixView transposed{block.data(), 4, 3, 1, 4};
    kernels::MatrixView even_columns{block.data(), 3, 2, 4, 2};
    check(!kernels::all_finite(whole), "a row-major block with NaN");
    check(!kernels::all_finite(transposed), "a column-major block with NaN");
    check(kernels::all_finite(even_columns), "NaN outside the view is not read");
    // Index 6 is row 1, column 2 (1 * 4 + 2), an even column, so this infinity lies inside
    // even_columns.
    block[6] = kInf;
    check(!kernels::all_finite(even_columns), "infinity inside a strided view");
}

void chi_square_p_values() {
    kernels::Chi2 none;
    none.statistic = 12.0;
    none.dof = 0;
    // With no degree of freedom the p-value must be exactly 1, whatever the statistic.
    check(kernels::chi2_p_value(none) == 1.0, "no degree of freedom: nothing to test");
    kernels::Chi2 one;
    // This is the chi-square statistic at which one degree of freedom gives a p-value of 0.05.
    one.statistic = 3.841458820694124;
    one.dof = 1;
    check(std::fabs(kernels::chi2_p_value(one) - 0.05) < 1e-12, "the 5% point of one degree of freedom");
}

void correlation_screen() {
    // x, a linear copy of it, a constant column; the target follows x.
    const std::size_t n = 6;
    std::vector<double> x = {1, 2, 3, 4, 5, 7}, copy(n), constant(n, 4.0), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        copy[i] = 2.0 * x[i] + 1.0;
        y[i] = -3.0 * x[i];
    }
    // pearson comes back as a 3 x 3 row-major matrix, entry (i, j) at i * 3 + j. target and vif
    // hold one value per column.
    auto s = kernels::screen_correlations({x.data(), copy.data(), constant.data()}, n, y.data());
    check(s.pearson.size() == 9 && s.target.size() == 3 && s.vif.size() == 3, "one result per column");
    check(std::fabs(s.pearson[0 * 3 + 1] - 1.0) < 1e-12 && s.pearson[1 * 3 + 0] == s.pearson[0 * 3 + 1],
          "a linear copy correlates fully, both ways");
    check(std::isnan(s.pearson[0 * 3 + 2]) && std::isnan(s.target[2]), "a constant correlates with nothing");
    check(std::fabs(s.target[0] + 1.0) < 1e-12, "the target falls with x");
    check(std::isinf(s.vif[0]) && std::isinf(s.vif[1]), "an exact copy: infinite factors");
    check(std::isnan(s.vif[2]), "a constant column has no inflation factor");

    // The factors of a fit with an intercept: a column shifted far from 0
    // keeps its factor (without an intercept it would grow with the shift).
    std::vector<double> u = {1, 3, 2, 5, 4, 6}, w = {2, 1, 4, 3, 6, 5}, far_u(u);
    for (double& v : far_u) v += 1000.0;
    auto centred = kernels::screen_correlations({u.data(), w.data()}, n, y.data());
    auto shifted = kernels::screen_correlations({far_u.data(), w.data()}, n, y.data());
    // pearson[1] is entry (0, 1) of the 2 x 2 matrix, the correlation of u and w.
    const double r = centred.pearson[1];
    check(std::fabs(centred.vif[0] - 1.0 / (1.0 - r * r)) < 1e-12 && std::fabs(centred.vif[1] - centred.vif[0]) < 1e-12,
          "two columns: 1 / (1 - r^2) each");
    check(std::fabs(shifted.vif[0] - centred.vif[0]) < 1e-9 && std::fabs(shifted.vif[1] - centred.vif[1]) < 1e-9,
          "a shift changes no factor");

    // With a value missing, each pair takes the rows where both are present.
    std::vector<double> gap = x;
    // Row 5 drops out of every pair with gap. copy is still an exact line of gap over rows 0 to 4,
    // so the correlation stays 1. y = -3x gives a target correlation of -1.
    gap[5] = kNaN;
    auto g = kernels::screen_correlations({gap.data(), copy.data()}, n, y.data());
    check(std::fabs(g.pearson[1] - 1.0) < 1e-12 && std::fabs(g.target[0] + 1.0) < 1e-12,
          "pairs over the rows where both are present");

    // Values far from 1: the same screen, to the bit, as the values near it
    // (their squares would overflow or vanish without the scaling).
    std::vector<double> a = {1, 2, 3, 4, 5, 7}, b = {2, 1, 4, 3, 6, 5}, t = {0.5, 1, 2, 2, 3, 4};
    auto near = kernels::screen_correlations({a.data(), b.data()}, n, t.data());
    // Multiplying by a power of two is exact, and 2^-1060 makes the values subnormal. The results
    // are compared with ==, so they must match bit for bit.
    for (double scale : {0x1p700, 0x1p-700, 0x1p-1060, 0x1p1000}) {
        std::vector<double> fa(a), fb(b), ft(t);
        for (std::size_t i = 0; i < n; ++i) {
            fa[i] *= scale;
            fb[i] *= scale;
            ft[i] *= scale;
        }
        auto far = kernels::screen_correlations({fa.data(), fb.data()}, n, ft.data());
        // log2 of an exact power of two is exact, so the failure line shows 700, -700, -1060 or
        // 1000.
        const long long exponent = static_cast<long long>(std::log2(scale));
        check(far.pearson == near.pearson, "Pearson matrix far from 1", exponent);
        check(far.target == near.target, "target correlations far from 1", exponent);
        check(far.vif == near.vif, "inflation factors far from 1", exponent);
    }
    // A NaN correlation stays NaN: it is not clipped to 1.
    std::vector<double> C = {1.0, kNaN, kNaN, 1.0}, R(4);
    // C is a 2 x 2 matrix with NaN off its diagonal. The check requires R to keep NaN in those two
    // places rather than a value bounded to 1.
    kernels::pearson_from_cross_products(C.data(), 6, 2, R.data());
    check(std::isnan(R[1]) && std::isnan(R[2]), "a NaN correlation is not clipped");
}

}  // namespace

// Each group runs in turn, and a failure in one does not stop the others.
int main() {
    finite_values();
    nan_counts();
    equal_values();
    two_distinct_values();
    strided_matrix();
    chi_square_p_values();
    correlation_screen();
    // close() gives the exit status: 0 when no check failed, 1 otherwise.
    return plain_checks::close();
}
