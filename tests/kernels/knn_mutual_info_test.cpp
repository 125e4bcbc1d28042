// Checks of the nearest-neighbour estimates: the class estimate against a plain
// O(n^2) count of every row's neighbours, and both estimates on values that are
// not finite, which they must take without reading outside their buffers (a
// build with AddressSanitizer tells). Prints one line per failed check and
// "all ok" when none failed; exits 1 on a failure.
#include "kernels/knn_mutual_info.hpp"
#include "kernels/math_functions.hpp"

#include "plain_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using plain_checks::check;
using plain_checks::kInf;
using plain_checks::kNaN;

// Ross's estimate as its definition reads: for each row of a label that occurs
// more than once, the distance r to its k-th nearest other row of that label
// (k lowered to the label's size less one), then the rows of such labels
// strictly closer than r, the row itself counted.
double plain_mi_mixed(const std::vector<double>& c, const std::vector<std::int64_t>& labels,
                      std::size_t n_labels, std::size_t k) {
    const std::size_t n = c.size();
    std::vector<std::size_t> count(n_labels, 0);
    for (std::int64_t l : labels) ++count[static_cast<std::size_t>(l)];
    std::size_t kept = 0;
    double sum_k = 0, sum_label = 0, sum_m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t m = count[static_cast<std::size_t>(labels[i])];
        if (m < 2) continue;
        ++kept;
        const std::size_t kk = std::min(k, m - 1);
        std::vector<double> same;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i && labels[j] == labels[i]) same.push_back(std::fabs(c[j] - c[i]));
        std::sort(same.begin(), same.end());
        const double r = same[kk - 1];
        std::size_t within = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (count[static_cast<std::size_t>(labels[j])] >= 2 && std::fabs(c[j] - c[i]) < r) ++within;
        sum_k += kernels::digamma(static_cast<double>(kk));
        sum_label += kernels::digamma(static_cast<double>(m));
        sum_m += kernels::digamma(static_cast<double>(within));
    }
    if (kept == 0) return 0.0;
    const double dk = static_cast<double>(kept);
    return std::max(0.0, kernels::digamma(dk) + sum_k / dk - sum_label / dk - sum_m / dk);
}

void class_estimate_against_plain_counts() {
    std::mt19937_64 rng(11);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = 2 + rng() % 40;
        const std::size_t n_labels = 1 + rng() % 4;
        std::vector<double> c(n);
        std::vector<std::int64_t> labels(n);
        // Few distinct values with distinct gaps: neighbours tie in place
        // often, never in distance, so that the k-th distance is one value.
        for (std::size_t i = 0; i < n; ++i) {
            c[i] = std::ldexp(1.0, static_cast<int>(rng() % 12)) * ((rng() % 2) ? 1.0 : -1.0) + 0.001 * static_cast<double>(i);
            labels[i] = static_cast<std::int64_t>(rng() % n_labels);
        }
        for (std::size_t k : {1u, 3u, 5u}) {
            const double got = kernels::mi_mixed(c.data(), labels.data(), n_labels, n, k);
            const double want = plain_mi_mixed(c, labels, n_labels, k);
            check(std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want)), "mi_mixed against plain counts",
                  trial, static_cast<long long>(k));
        }
    }
}

// Values that are not finite, alone, among finite ones, and at either end of
// the sorted order: the neighbour walks stay inside their samples.
void estimates_on_values_that_are_not_finite() {
    const std::vector<std::vector<double>> samples = {
        {kInf, kInf, kInf, kInf},
        {-kInf, kInf, -kInf, kInf},
        {kNaN, kNaN, kNaN, kNaN},
        {kInf, 1.0, kNaN, -kInf, 2.0, kInf, 0.5},
        {1e308, -1e308, 1.7976931348623157e308, -1.7976931348623157e308, 0.0, 5e-324},
        {kNaN, 1.0, 2.0, 3.0, kInf},
    };
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const std::vector<double>& c = samples[s];
        const std::size_t n = c.size();
        for (std::size_t n_labels : {1u, 2u, 3u}) {
            std::vector<std::int64_t> labels(n);
            for (std::size_t i = 0; i < n; ++i) labels[i] = static_cast<std::int64_t>(i % n_labels);
            for (std::size_t k : {1u, 3u, 8u}) {
                const double mi = kernels::mi_mixed(c.data(), labels.data(), n_labels, n, k);
                check(mi >= 0.0 && mi < kInf, "mi_mixed on values that are not finite", static_cast<long long>(s),
                      static_cast<long long>(k));
            }
        }
        for (std::size_t k : {1u, 3u}) {
            if (n <= k) continue;
            std::vector<double> y(c.rbegin(), c.rend());
            const double mi = kernels::mi_continuous(c.data(), y.data(), n, k);
            check(mi >= 0.0 && mi < kInf, "mi_continuous on values that are not finite", static_cast<long long>(s),
                  static_cast<long long>(k));
        }
    }
}

// The perturbation of values near the double range (up to about 2**1023): the
// moved values stay finite, and a sample of mean |x| above 1 scaled by a power
// of two moves by the same multiple.
void jitter_near_the_double_range() {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal;
    const std::size_t n = 64;
    std::vector<double> draws(n), base(n);
    for (double& d : draws) d = normal(rng);
    for (double& v : base) v = 4 * normal(rng);  // mean |x| above 1: the move is 1e-10 of it
    for (bool scale : {false, true}) {
        for (double shift : {0.0, 3.0}) {
            std::vector<double> near(n);
            for (std::size_t i = 0; i < n; ++i) near[i] = base[i] + shift;
            kernels::jitter(near.data(), n, scale, 1e-15, draws.data(), 1, 1e-10);
            for (int e : {1000, 1016, 1019}) {
                std::vector<double> far(n);
                for (std::size_t i = 0; i < n; ++i) far[i] = std::ldexp(base[i] + shift, e);
                kernels::jitter(far.data(), n, scale, 1e-15, draws.data(), 1, 1e-10);
                double widest = 0.0;
                for (double v : far) widest = std::max(widest, std::fabs(v));
                check(widest < kInf && 2 * widest < kInf, "moved values and their distances finite", e, scale);
                // far / near is one power of two for every value
                int first = 0;
                bool same = true;
                for (std::size_t i = 0; i < n; ++i) {
                    int ex = 0;
                    const double ratio = std::frexp(far[i] / near[i], &ex);
                    if (i == 0) first = ex;
                    same = same && ratio == 0.5 && ex == first;
                }
                check(same, "a power of two moves by its multiple", e, scale);
            }
        }
    }
}

}  // namespace

int main() {
    class_estimate_against_plain_counts();
    estimates_on_values_that_are_not_finite();
    jitter_near_the_double_range();
    return plain_checks::close();
}
