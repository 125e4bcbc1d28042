// Checks of the passes that find, beside their sums, how far the values lie
// from 1 (largest magnitudes, each column's extremes), and of the passes that
// take many columns at once (the moments of a table laid out row by row, the
// centred cross products), against plain loops. Prints one line per failed
// check and "all ok" when none failed; exits 1 on a failure.
#include "kernels/buffer_checks.hpp"
#include "kernels/central_moments.hpp"
#include "kernels/collinearity.hpp"
#include "kernels/correlation.hpp"
#include "kernels/moments.hpp"
#include "kernels/regression_metrics.hpp"

#include <algorithm>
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

bool near(double got, double want, double rel) {
    if (std::isnan(want)) return std::isnan(got);
    return std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want));
}

double plain_largest(const double* x, std::size_t n) {
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(x[i])) largest = std::max(largest, std::fabs(x[i]));
    return largest;
}

// Sizes around the eight lanes and across the pieces of 65536 values.
const std::vector<std::size_t> kSizes = {0, 1, 7, 8, 9, 17, 65535, 65536, 65537, 200003};

// The largest magnitude wherever it sits (a lane, the tail, a later piece),
// negative or positive, beside NaN; infinity wins; none gives 0.
void largest_magnitudes() {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (std::size_t n : kSizes) {
        std::vector<double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = unit(rng);
            y[i] = unit(rng);
        }
        std::vector<std::size_t> places = {0, n / 2, n - 1};
        if (n > 65536) places.insert(places.end(), {65535, 65536, n - 3});
        for (std::size_t at : places) {
            if (n == 0) break;
            for (double big : {-7.5, 7.5, 3e-320, -1e300}) {
                const double kept = x[at];
                x[at] = big;
                if (at > 0) y[at - 1] = kNaN;
                const double want = plain_largest(x.data(), n);
                check(kernels::largest_magnitude(x.data(), n) == want, "largest magnitude", static_cast<long long>(n),
                      static_cast<long long>(at));
                const auto both = kernels::largest_magnitudes({x.data(), y.data()}, n);
                check(both.size() == 2 && both[0] == want && both[1] == plain_largest(y.data(), n),
                      "largest magnitude of each column", static_cast<long long>(n), static_cast<long long>(at));
                const auto errors = kernels::squared_errors(x.data(), y.data(), n);
                check(errors.largest_predicted == want && errors.largest_actual == plain_largest(y.data(), n),
                      "largest magnitudes found by the squared errors", static_cast<long long>(n),
                      static_cast<long long>(at));
                x[at] = kept;
            }
        }
        if (n == 0) continue;
        x[n - 1] = -kInf;
        check(kernels::largest_magnitude(x.data(), n) == kInf && kernels::any_infinite(x.data(), n),
              "an infinite value is the largest", static_cast<long long>(n));
        std::vector<double> missing(n, kNaN);
        check(kernels::largest_magnitude(missing.data(), n) == 0.0, "no value: 0", static_cast<long long>(n));
    }
    // The scale each magnitude asks for.
    check(kernels::far_scale_of(0.0) == 1.0 && kernels::far_scale_of(kInf) == 1.0, "nothing to scale");
    check(kernels::far_scale_of(0x1p98) == 1.0 && kernels::far_scale_of(0x1p-99) == 1.0, "near 1: left as it is");
    check(kernels::far_scale_of(1e200) * 1e200 >= 0.5 && kernels::far_scale_of(1e200) * 1e200 < 1.0, "1e200 scaled");
    check(kernels::far_scale_of(5e-324) == 0x1p1023, "a subnormal brought up as far as a double goes");
}

// The squared errors' sum is the one squared_error_sum gives, to the bit.
void squared_error_sums() {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal;
    for (std::size_t n : kSizes) {
        std::vector<double> p(n), a(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = normal(rng);
            p[i] = a[i] + normal(rng);
        }
        double plain = 0.0;
        for (std::size_t i = 0; i < n; ++i) plain += (a[i] - p[i]) * (a[i] - p[i]);
        const double sum = kernels::squared_errors(p.data(), a.data(), n).sum;
        check(sum == kernels::squared_error_sum(p.data(), a.data(), n), "one sum of squared errors",
              static_cast<long long>(n));
        check(near(sum, plain, 1e-12), "sum of squared errors", static_cast<long long>(n));
    }
}

// Moments from plain two-pass loops over the values that are not NaN.
kernels::Moments plain_moments(const std::vector<double>& x) {
    kernels::Moments m;
    double sum = 0.0;
    m.lo = kInf;
    m.hi = -kInf;
    for (double v : x) {
        if (std::isnan(v)) continue;
        ++m.n;
        sum += v;
        m.lo = std::min(m.lo, v);
        m.hi = std::max(m.hi, v);
    }
    if (m.n == 0) return kernels::Moments{};
    m.mean = sum / static_cast<double>(m.n);
    for (double v : x) {
        if (std::isnan(v)) continue;
        const double d = v - m.mean;
        m.m2 += d * d;
        m.m3 += d * d * d;
        m.m4 += d * d * d * d;
    }
    return m;
}

void same_moments(const kernels::Moments& got, const kernels::Moments& want, const char* what, long long a,
                  long long b) {
    check(got.n == want.n, what, a, b);
    if (want.n == 0) return;
    check(got.lo == want.lo && got.hi == want.hi, what, a, b);
    check(near(got.mean, want.mean, 1e-12), what, a, b);
    const double spread = std::max(1.0, want.m2);
    check(std::fabs(got.m2 - want.m2) <= 1e-10 * spread, what, a, b);
    check(std::fabs(got.m3 - want.m3) <= 1e-9 * std::pow(spread, 1.5), what, a, b);
    check(std::fabs(got.m4 - want.m4) <= 1e-9 * spread * spread, what, a, b);
}

// Each column of a table laid out row by row (fewer than four columns, whole
// groups of four, a last group that overlaps the one before) gets its own
// moments and extremes, with its missing values skipped, whatever the pieces.
void row_major_moments() {
    std::mt19937_64 rng(7);
    std::lognormal_distribution<double> lognormal;
    for (std::size_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13}) {
        for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{1025}, std::size_t{70001}}) {
            std::vector<double> rows(n * k);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < k; ++j) {
                    // columns of their own location and spread, a few values missing
                    const double v = (lognormal(rng) - 1.0) * static_cast<double>(j + 1) - 3.0 * static_cast<double>(j);
                    rows[i * k + j] = (i * 7 + j) % 11 == 3 ? kNaN : v;
                }
            if (k > 2) {
                for (std::size_t i = 0; i < n; ++i) rows[i * k + 1] = kNaN;  // a column with no value
                rows[(n - 1) * k + k - 1] = -1e6;                             // the last value of the last column
            }
            const auto got = kernels::column_moments(rows.data(), n, k);
            check(got.size() == k, "one result per column", static_cast<long long>(k));
            for (std::size_t j = 0; j < k && j < got.size(); ++j) {
                std::vector<double> column(n);
                for (std::size_t i = 0; i < n; ++i) column[i] = rows[i * k + j];
                same_moments(got[j], plain_moments(column), "moments of a column of rows", static_cast<long long>(k),
                             static_cast<long long>(j));
                same_moments(kernels::central_moments(column.data(), n), plain_moments(column),
                             "moments of a column on its own", static_cast<long long>(n), static_cast<long long>(j));
                const double largest = got[j].n ? std::max(std::fabs(got[j].lo), std::fabs(got[j].hi)) : 0.0;
                check(kernels::largest_magnitude(got[j]) == largest &&
                          largest == plain_largest(column.data(), n),
                      "largest magnitude from the extremes", static_cast<long long>(k), static_cast<long long>(j));
            }
        }
    }
}

// Centred cross products of columns not a whole number of tiles, over rows
// that end inside a block and inside a stage, against a plain double loop.
void cross_products() {
    std::mt19937_64 rng(9);
    std::normal_distribution<double> normal;
    for (std::size_t k : {1, 3, 4, 5, 9, 51}) {
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{257}, std::size_t{40001}}) {
            std::vector<std::vector<double>> cols(k, std::vector<double>(n));
            std::vector<const double*> ptr;
            for (std::size_t j = 0; j < k; ++j) {
                for (double& v : cols[j]) v = normal(rng) * static_cast<double>(j + 1) + static_cast<double>(j);
                ptr.push_back(cols[j].data());
            }
            std::vector<double> means(k), C(k * k);
            kernels::centred_cross_products(ptr.data(), n, k, means.data(), C.data());
            for (std::size_t a = 0; a < k; ++a) {
                double mean = 0.0;
                for (double v : cols[a]) mean += v;
                mean = n ? mean / static_cast<double>(n) : 0.0;
                check(near(means[a], mean, 1e-12), "column mean", static_cast<long long>(k), static_cast<long long>(a));
            }
            for (std::size_t a = 0; a < k; ++a)
                for (std::size_t b = 0; b < k; ++b) {
                    double plain = 0.0;
                    for (std::size_t i = 0; i < n; ++i) plain += (cols[a][i] - means[a]) * (cols[b][i] - means[b]);
                    const double scale = std::sqrt(std::max(1.0, C[a * k + a] * C[b * k + b]));
                    check(std::fabs(C[a * k + b] - plain) <= 1e-10 * scale, "centred cross product",
                          static_cast<long long>(a), static_cast<long long>(b));
                }
        }
    }
}

}  // namespace

int main() {
    largest_magnitudes();
    squared_error_sums();
    row_major_moments();
    cross_products();
    return plain_checks::close();
}
