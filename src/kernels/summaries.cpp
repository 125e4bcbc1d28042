/*
 * Computes the numeric summaries of a column (count, mean, standard deviation, min, quartiles,
 * max, skewness, kurtosis) so that each result matches numpy and pandas to the bit. Every sum goes
 * through pairwise_sum, which cuts the input into 8192-value blocks and sums each block with the
 * recursive eight-accumulator scheme in pairwise. For doubles, missing values are replaced by 0 in
 * place rather than dropped, so the order of summation over all n positions stays the same, and
 * the count of values present is the divisor. The quartiles sort only the values present and
 * interpolate with a difference that is exact for whole numbers.
 */
#include "kernels/summaries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kernels {

namespace {

// Fills every statistic of a column with nothing present, and the std of a column with one value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// numpy's unrolled pairwise summation (loops_utils.h, PW_BLOCKSIZE 128).
double pairwise(const double* a, std::size_t n) {
    // Fewer than 8 values: a plain left-to-right sum starting from 0.
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) res += a[i];
        return res;
    }
    // Eight accumulators, each taking every eighth value. For example, with n=20,
    // r[j]=a[j]+a[8+j], the eight are combined as a tree, and then a[16..19] are added one by one.
    if (n <= 128) {
        double r[8];
        for (int j = 0; j < 8; ++j) r[j] = a[j];
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (int j = 0; j < 8; ++j) r[j] += a[i + j];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i];
        return res;
    }
    // The split point is half, rounded down to a multiple of 8. For example, n=300 gives 144 and
    // 156, and 156 then splits into 72 and 84.
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise(a, n2) + pairwise(a + n2, n - n2);
}

constexpr std::size_t kBuffer = 8192;  // numpy's ufunc buffer, in values

// abs(v) < 1e-14 counts as 0 (pandas' _zero_out_fperr).
double zero_out_fperr(double v) { return std::fabs(v) < 1e-14 ? 0.0 : v; }

// The values with every missing one replaced by 0, and the count present.
std::vector<double> filled(const double* x, std::size_t n, std::size_t& present) {
    // Works on a copy, so x keeps its NaNs for the callers that need them as a mask.
    std::vector<double> v(x, x + n);
    present = 0;
    for (double& e : v) {
        if (std::isnan(e))
            e = 0.0;
        else
            ++present;
    }
    return v;
}

// Central sums of the 2nd and 3rd or 4th powers, as nanskew/nankurt form them.
struct CentralSums {
    double count, m2, mk;
};

// With nothing present the mean is 0/0 = NaN, but both callers return NaN on the count before they
// use the sums.
CentralSums central_sums(const double* x, std::size_t n, int power) {
    std::size_t present = 0;
    std::vector<double> v = filled(x, n, present);
    const double count = static_cast<double>(present);
    const double mean = pairwise_sum(v.data(), n) / count;
    std::vector<double> p2(n), pk(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Missing positions get a deviation of exactly 0 instead of 0 - mean, so they add nothing
        // while keeping their place in the summation order.
        const double adjusted = std::isnan(x[i]) ? 0.0 : v[i] - mean;
        p2[i] = adjusted * adjusted;
        pk[i] = power == 3 ? p2[i] * adjusted : p2[i] * p2[i];
    }
    return {count, pairwise_sum(p2.data(), n), pairwise_sum(pk.data(), n)};
}

}  // namespace

// The blocks are added to a running total in turn. For example, n=20000 is summed as 8192, 8192
// and 3616 values.
double pairwise_sum(const double* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t b = 0; b < n; b += kBuffer) sum += pairwise(x + b, std::min(kBuffer, n - b));
    return sum;
}

namespace {

// b - a of two neighbouring order statistics, as numpy's interpolation takes
// it: in the values' own arithmetic for doubles, exactly for whole numbers.
double gap(double a, double b) { return b - a; }
// Widening to 128 bits keeps b - a from overflowing. For example, a=-2^63 and b=2^63-1 give 2^64-1
// before the conversion to double.
double gap(std::int64_t a, std::int64_t b) { return static_cast<double>(static_cast<__int128>(b) - a); }
double gap(std::uint64_t a, std::uint64_t b) { return static_cast<double>(b - a); }  // b >= a

// numpy.percentile(sorted, 100 * q) with linear interpolation, for n >= 1
// ascending values without NaN.
template <class T>
double percentile_linear(const T* sorted, std::size_t n, double q) {
    // For example, n=5 and q=0.25 give virtual_index 1.0, so prev=1, next=2 and gamma=0, and the
    // result is sorted[1].
    const double virtual_index = static_cast<double>(n - 1) * q;
    std::size_t prev, next;
    double gamma;
    // Reached only for q >= 1 or n == 1. With n=1, gamma=1 and interpolate returns b - 0 =
    // sorted[0].
    if (virtual_index >= static_cast<double>(n - 1)) {
        // numpy takes the last element on both sides, with index -1.
        prev = next = n - 1;
        gamma = virtual_index + 1.0;
    } else {
        const double floor_index = std::floor(virtual_index);
        prev = static_cast<std::size_t>(floor_index);
        next = prev + 1;
        gamma = virtual_index - floor_index;
    }
    return interpolate(static_cast<double>(sorted[prev]), static_cast<double>(sorted[next]),
                       gap(sorted[prev], sorted[next]), gamma);
}

// Mean and standard deviation of the values present (v: the values with every
// missing one as 0; `missing` tells which are missing, or nothing when none is).
void mean_and_std(const std::vector<double>& v, const double* missing, Description& d) {
    // The sum covers all n positions, with zeros for missing values, but is divided by the count
    // of values present.
    const std::size_t n = v.size();
    d.mean = pairwise_sum(v.data(), n) / d.count;
    if (d.count > 1.0) {
        std::vector<double> sq(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The sign of the deviation does not matter once it is squared; missing positions
            // contribute exactly 0.
            const double dev = missing && std::isnan(missing[i]) ? 0.0 : d.mean - v[i];
            sq[i] = dev * dev;
        }
        // Sample deviation with a denominator of count - 1.
        d.std = std::sqrt(pairwise_sum(sq.data(), n) / (d.count - 1.0));
    } else {
        d.std = kNaN;
    }
}

// Requires at least one value; front and back of the sorted copy give min and max.
template <class T>
void quartiles(std::vector<T>& sorted, Description& d) {
    std::sort(sorted.begin(), sorted.end());
    d.min = static_cast<double>(sorted.front());
    d.max = static_cast<double>(sorted.back());
    d.q25 = percentile_linear(sorted.data(), sorted.size(), 0.25);
    d.q50 = percentile_linear(sorted.data(), sorted.size(), 0.5);
    d.q75 = percentile_linear(sorted.data(), sorted.size(), 0.75);
}

// Whole-number columns have no missing values, so count is n. The mean and std are taken on
// doubles, but the quartiles are taken on the original type so that gap uses the exact integer
// difference.
template <class T>
Description describe_whole(const T* x, std::size_t n) {
    Description d;
    d.count = static_cast<double>(n);
    if (n == 0) {
        d.mean = d.std = d.min = d.q25 = d.q50 = d.q75 = d.max = kNaN;
        return d;
    }
    mean_and_std(std::vector<double>(x, x + n), nullptr, d);
    std::vector<T> sorted(x, x + n);
    quartiles(sorted, d);
    return d;
}

}  // namespace

Description describe(const double* x, std::size_t n) {
    Description d;
    std::size_t present = 0;
    std::vector<double> v = filled(x, n, present);
    d.count = static_cast<double>(present);
    if (present == 0) {
        d.mean = d.std = d.min = d.q25 = d.q50 = d.q75 = d.max = kNaN;
        return d;
    }
    mean_and_std(v, x, d);
    std::vector<double> sorted;
    // Only the values present are sorted; their count is already known from filled.
    sorted.reserve(present);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(x[i])) sorted.push_back(x[i]);
    quartiles(sorted, d);
    return d;
}

Description describe(const std::int64_t* x, std::size_t n) { return describe_whole(x, n); }
Description describe(const std::uint64_t* x, std::size_t n) { return describe_whole(x, n); }

// The sums are zeroed below 1e-14 before the spread test, so a nearly constant column yields 0
// rather than a huge ratio.
double nanskew(const double* x, std::size_t n) {
    const CentralSums s = central_sums(x, n, 3);
    if (s.count < 3) return kNaN;
    const double m2 = zero_out_fperr(s.m2), m3 = zero_out_fperr(s.mk);
    if (m2 == 0.0) return 0.0;
    const double c = s.count;
    return (c * std::sqrt(c - 1.0) / (c - 2.0)) * (m3 / std::pow(m2, 1.5));
}

double nankurt(const double* x, std::size_t n) {
    const CentralSums s = central_sums(x, n, 4);
    if (s.count < 4) return kNaN;
    const double c = s.count;
    // The numerator and denominator are each zeroed below 1e-14 after scaling, and a zero
    // denominator gives 0 before adj is subtracted.
    const double adj = 3.0 * ((c - 1.0) * (c - 1.0)) / ((c - 2.0) * (c - 3.0));
    const double numerator = zero_out_fperr(c * (c + 1.0) * (c - 1.0) * s.mk);
    const double denominator = zero_out_fperr((c - 2.0) * (c - 3.0) * (s.m2 * s.m2));
    if (denominator == 0.0) return 0.0;
    return numerator / denominator - adj;
}

}  // namespace kernels
