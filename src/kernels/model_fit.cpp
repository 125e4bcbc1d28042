/*
 * Computes goodness-of-fit quantities for a two-class logistic model. Each routine splits the rows
 * into kRowPiece pieces with map_pieces, and the per-piece partial results are added up afterwards
 * in the order they come back. logistic_log_likelihoods scores each row against w, sums the model
 * log-likelihood and counts ones, then forms the intercept-only likelihood. hosmer_lemeshow cuts
 * the probabilities at the g + 1 quantiles that quantiles returns and bins observed and expected
 * counts per group. quantiles finds order statistics through a 4096-bucket histogram, searching
 * only the buckets that hold wanted ranks.
 */
#include "kernels/model_fit.hpp"

#include "kernels/parallel.hpp"
#include "kernels/summaries.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace kernels {

namespace {

// log(1 + e^t) without overflow.
inline double softplus(double t) { return t > 0 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t)); }

}  // namespace

template <class T>
LogLikelihoods logistic_log_likelihoods(const MatrixView& X, const double* w, const T* y) {
    // log q = -softplus(-t) and log(1 - q) = -softplus(t) for q = 1 / (1 + e^-t).
    LogLikelihoods ll;
    for (const LogLikelihoods& part : map_pieces<LogLikelihoods>(X.rows, kRowPiece, [&](std::size_t b, std::size_t e) {
             LogLikelihoods s;
             for (std::size_t i = b; i < e; ++i) {
                 double t = 0.0;
                 for (std::size_t j = 0; j < X.cols; ++j) t += X.at(i, j) * w[j];
                 // Only a label equal to 1 counts as a one; any other value is taken as class 0.
                 const bool one = y[i] == T(1);
                 // For a one the term is log q = -softplus(-t), otherwise log(1 - q) =
                 // -softplus(t); at t = 0 either way subtracts log 2, about 0.693.
                 s.model -= softplus(one ? -t : t);
                 s.ones += one;
             }
             return s;
         })) {
        ll.model += part.model;
        ll.ones += part.ones;
    }
    const std::size_t zeros = X.rows - ll.ones;
    if (ll.ones > 0 && zeros > 0) {
        const double n = static_cast<double>(X.rows);
        const double ones = static_cast<double>(ll.ones), rest = static_cast<double>(zeros);
        // Example: 3 ones in 4 rows gives 3 ln 0.75 + ln 0.25, about -0.863 - 1.386 = -2.249. The
        // guard keeps a single class from reaching log 0.
        ll.null = ones * std::log(ones / n) + rest * std::log(rest / n);
    }
    return ll;
}

// Returns all zeros for an empty sample; otherwise min and max, a bucket histogram, then selection
// inside the buckets holding the wanted ranks.
std::vector<double> quantiles(const double* x, std::size_t n, const std::vector<double>& qs) {
    std::vector<double> out(qs.size());
    if (n == 0) return out;
    struct Range {
        double lo, hi;
    };
    Range range{x[0], x[0]};
    for (const Range& r : map_pieces<Range>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             Range s{x[b], x[b]};
             for (std::size_t i = b; i < e; ++i) {
                 s.lo = x[i] < s.lo ? x[i] : s.lo;
                 s.hi = x[i] > s.hi ? x[i] : s.hi;
             }
             return s;
         })) {
        range.lo = std::min(range.lo, r.lo);
        range.hi = std::max(range.hi, r.hi);
    }
    const double lo = range.lo, hi = range.hi;
    // Order statistics wanted: floor and floor + 1 of each virtual index.
    std::vector<std::size_t> ranks;
    for (double q : qs) {
        // Virtual index as numpy's linear method: q = 0.25 and n = 10 give pos 2.25, ranks 2 and
        // 3, fraction 0.25. The min keeps q = 1 from asking for rank n.
        const double pos = q * static_cast<double>(n - 1);
        const std::size_t r = std::min(n - 1, static_cast<std::size_t>(std::floor(pos)));
        ranks.push_back(r);
        ranks.push_back(std::min(n - 1, r + 1));
    }
    std::map<std::size_t, double> order_stat;
    // All values equal: every order statistic is that value, and the scale, which would divide by
    // hi - lo = 0, is never formed.
    if (lo == hi) {
        for (std::size_t r : ranks) order_stat[r] = lo;
    } else {
        // Values fall into buckets by a monotone map, so a rank falls into the
        // bucket whose cumulative counts span it; only those buckets are searched.
        constexpr std::size_t kBuckets = 4096;
        // Example: lo = 0, hi = 8 gives scale 512; value 1 falls in bucket 512, and hi itself maps
        // to 4096 and is clamped to 4095.
        const double scale = static_cast<double>(kBuckets) / (hi - lo);
        // A spread of subnormal numbers makes the scale infinite and the
        // lowest value's place 0 * inf: that is bucket 0 too.
        auto bucket = [&](double v) {
            const double b = (v - lo) * scale;
            if (!(b > 0.0)) return std::size_t{0};
            return b >= static_cast<double>(kBuckets - 1) ? kBuckets - 1 : static_cast<std::size_t>(b);
        };
        // start[b + 1] first holds bucket b's count. After the prefix sum, start[b] is the number
        // of values in earlier buckets, so bucket b holds ranks start[b] .. start[b + 1] - 1.
        std::vector<std::size_t> start(kBuckets + 1, 0);
        for (const auto& h : map_pieces<std::vector<std::size_t>>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
                 std::vector<std::size_t> counts(kBuckets, 0);
                 for (std::size_t i = b; i < e; ++i) ++counts[bucket(x[i])];
                 return counts;
             }))
            for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += h[b];
        for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
        auto bucket_of_rank = [&](std::size_t r) {
            // The last index whose start is not above r; empty buckets share their start with the
            // next one and so are never chosen, and start[kBuckets] = n always exceeds r.
            return static_cast<std::size_t>(std::upper_bound(start.begin(), start.end(), r) - start.begin()) - 1;
        };
        // slot gives a bucket's place in `wanted`, -1 where no rank falls; a bucket shared by
        // several ranks is gathered once.
        std::vector<int> slot(kBuckets, -1);
        std::vector<std::size_t> wanted;
        for (std::size_t r : ranks) {
            const std::size_t b = bucket_of_rank(r);
            if (slot[b] < 0) {
                slot[b] = static_cast<int>(wanted.size());
                wanted.push_back(b);
            }
        }
        std::vector<std::vector<double>> values(wanted.size());
        for (const auto& part : map_pieces<std::vector<std::vector<double>>>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
                 std::vector<std::vector<double>> found(wanted.size());
                 for (std::size_t i = b; i < e; ++i) {
                     const int s = slot[bucket(x[i])];
                     if (s >= 0) found[static_cast<std::size_t>(s)].push_back(x[i]);
                 }
                 return found;
             }))
            for (std::size_t w = 0; w < wanted.size(); ++w) values[w].insert(values[w].end(), part[w].begin(), part[w].end());
        for (std::size_t r : ranks) {
            const std::size_t b = bucket_of_rank(r);
            std::vector<double>& v = values[static_cast<std::size_t>(slot[b])];
            // The bucket map never decreases, so values in earlier buckets are not larger and k is
            // r's rank within this bucket.
            const std::size_t k = r - start[b];
            // nth_element only permutes v, so later ranks falling in the same bucket still select
            // correctly from it.
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
            order_stat[r] = v[k];
        }
    }
    for (std::size_t i = 0; i < qs.size(); ++i) {
        const double pos = qs[i] * static_cast<double>(n - 1);
        const std::size_t r = ranks[2 * i];
        const double frac = pos - static_cast<double>(r);
        const double a = order_stat[r], b = order_stat[ranks[2 * i + 1]];
        // At q = 1 both ranks are n - 1 and frac is 0.
        out[i] = interpolate(a, b, b - a, frac);
    }
    return out;
}

template <class T>
HosmerLemeshow hosmer_lemeshow(const T* y, const double* p, std::size_t n, std::size_t g) {
    std::vector<double> qs(g + 1);
    for (std::size_t e = 0; e <= g; ++e) qs[e] = static_cast<double>(e) / static_cast<double>(g);
    const std::vector<double> edges = quantiles(p, n, qs);
    // Group of a row: the number of inner edges below its probability.
    struct Bins {
        std::vector<double> observed, expected, size;
    };
    Bins total{std::vector<double>(g, 0.0), std::vector<double>(g, 0.0), std::vector<double>(g, 0.0)};
    for (const Bins& part : map_pieces<Bins>(n, kRowPiece, [&](std::size_t b, std::size_t e) {
             Bins s{std::vector<double>(g, 0.0), std::vector<double>(g, 0.0), std::vector<double>(g, 0.0)};
             for (std::size_t i = b; i < e; ++i) {
                 std::size_t k = 0;
                 // A probability equal to an inner edge stays in the lower group: with g = 2 and
                 // median 0.4, p = 0.4 goes to group 0 and p = 0.5 to group 1.
                 for (std::size_t j = 1; j < g; ++j) k += edges[j] < p[i];
                 s.observed[k] += static_cast<double>(y[i]);
                 s.expected[k] += p[i];
                 s.size[k] += 1.0;
             }
             return s;
         })) {
        for (std::size_t k = 0; k < g; ++k) {
            total.observed[k] += part.observed[k];
            total.expected[k] += part.expected[k];
            total.size[k] += part.size[k];
        }
    }
    HosmerLemeshow hl;
    for (std::size_t k = 0; k < g; ++k) {
        // Empty groups come from repeated edges; they are neither counted nor scored.
        if (total.size[k] == 0.0) continue;
        ++hl.groups;
        // Binomial variance E (1 - E / size): size 10 with E = 3 gives 3 * 0.7 = 2.1.
        const double variance = total.expected[k] * (1.0 - total.expected[k] / total.size[k]);
        // Such a group still counts in `groups` but adds nothing to the statistic.
        if (!(variance > 0.0)) {
            hl.valid = false;
            continue;
        }
        const double d = total.observed[k] - total.expected[k];
        hl.statistic += d * d / variance;
    }
    return hl;
}

// The templates are defined here, so only these two label types link.
template LogLikelihoods logistic_log_likelihoods<double>(const MatrixView&, const double*, const double*);
template LogLikelihoods logistic_log_likelihoods<std::int64_t>(const MatrixView&, const double*, const std::int64_t*);
template HosmerLemeshow hosmer_lemeshow<double>(const double*, const double*, std::size_t, std::size_t);
template HosmerLemeshow hosmer_lemeshow<std::int64_t>(const std::int64_t*, const double*, std::size_t, std::size_t);

}  // namespace kernels
