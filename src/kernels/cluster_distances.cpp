#include "kernels/cluster_distances.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kernels {

namespace {

constexpr std::size_t kBlock = 512;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Distances from sorted row p to sorted rows j0 .. j0+len-1 into out[0..len).
inline void distances_from(const ClusteredRows& g, std::size_t p, std::size_t j0, std::size_t len,
                           double* out) {
    for (std::size_t t = 0; t < len; ++t) out[t] = 0.0;
    for (std::size_t d = 0; d < g.dims; ++d) {
        const double* col = g.coords.data() + d * g.n;
        const double v = col[p];
        const double* cj = col + j0;
        for (std::size_t t = 0; t < len; ++t) {
            const double diff = cj[t] - v;
            out[t] += diff * diff;
        }
    }
    for (std::size_t t = 0; t < len; ++t) out[t] = std::sqrt(out[t]);
}

}  // namespace

ClusteredRows group_rows(const double* rows, std::size_t n, std::size_t dims,
                         const std::int64_t* labels, std::size_t clusters) {
    ClusteredRows g;
    g.n = n;
    g.dims = dims;
    g.clusters = clusters;
    g.start.assign(clusters + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++g.start[static_cast<std::size_t>(labels[i]) + 1];
    for (std::size_t c = 0; c < clusters; ++c) g.start[c + 1] += g.start[c];
    std::vector<std::size_t> fill(g.start.begin(), g.start.end() - 1);
    g.row_of.resize(n);
    for (std::size_t i = 0; i < n; ++i) g.row_of[fill[static_cast<std::size_t>(labels[i])]++] = i;
    g.coords.resize(n * dims);
    for (std::size_t p = 0; p < n; ++p) {
        const double* r = rows + g.row_of[p] * dims;
        for (std::size_t d = 0; d < dims; ++d) g.coords[d * n + p] = r[d];
    }
    return g;
}

ClusterSpread cluster_spread(const ClusteredRows& g) {
    const std::size_t K = g.clusters;
    ClusterSpread s;
    s.within_sum.assign(K, 0.0);
    s.within_max.assign(K, 0.0);
    s.between_min.assign(K * K, kInf);
    s.between_max.assign(K * K, 0.0);
    std::vector<double> dist(kBlock);
    for (std::size_t a = 0; a < K; ++a) {
        for (std::size_t b = a; b < K; ++b) {
            double sum = 0.0, lo = kInf, hi = 0.0;
            for (std::size_t p = g.start[a]; p < g.start[a + 1]; ++p) {
                // Within a cluster each pair once (q > p); between two, all pairs.
                const std::size_t first = a == b ? p + 1 : g.start[b];
                for (std::size_t j0 = first; j0 < g.start[b + 1]; j0 += kBlock) {
                    const std::size_t len = std::min(kBlock, g.start[b + 1] - j0);
                    distances_from(g, p, j0, len, dist.data());
                    for (std::size_t t = 0; t < len; ++t) {
                        sum += dist[t];
                        lo = std::min(lo, dist[t]);
                        hi = std::max(hi, dist[t]);
                    }
                }
            }
            if (a == b) {
                s.within_sum[a] = sum;
                s.within_max[a] = hi;
            } else {
                s.between_min[a * K + b] = s.between_min[b * K + a] = lo;
                s.between_max[a * K + b] = s.between_max[b * K + a] = hi;
            }
        }
    }
    return s;
}

double mean_silhouette(const ClusteredRows& g) {
    const std::size_t K = g.clusters, n = g.n;
    // sums[c * n + p]: total distance from sorted row p to the rows of cluster c.
    std::vector<double> sums(K * n, 0.0), dist(kBlock);
    for (std::size_t a = 0; a < K; ++a) {
        for (std::size_t b = a; b < K; ++b) {
            double* to_a = sums.data() + a * n;  // rows of b: their sums towards a
            for (std::size_t p = g.start[a]; p < g.start[a + 1]; ++p) {
                const std::size_t first = a == b ? p + 1 : g.start[b];
                double row_total = 0.0;
                for (std::size_t j0 = first; j0 < g.start[b + 1]; j0 += kBlock) {
                    const std::size_t len = std::min(kBlock, g.start[b + 1] - j0);
                    distances_from(g, p, j0, len, dist.data());
                    double* col = to_a + j0;
                    for (std::size_t t = 0; t < len; ++t) {
                        row_total += dist[t];
                        col[t] += dist[t];
                    }
                }
                sums[b * n + p] += row_total;
            }
        }
    }
    double total = 0.0;
    for (std::size_t a = 0; a < K; ++a) {
        const std::size_t size = g.start[a + 1] - g.start[a];
        for (std::size_t p = g.start[a]; p < g.start[a + 1]; ++p) {
            if (size < 2) continue;  // a row alone in its cluster scores 0
            const double within = sums[a * n + p] / static_cast<double>(size - 1);
            double nearest = kInf;
            for (std::size_t b = 0; b < K; ++b) {
                const std::size_t other = g.start[b + 1] - g.start[b];
                if (b == a || other == 0) continue;
                nearest = std::min(nearest, sums[b * n + p] / static_cast<double>(other));
            }
            const double denom = std::max(within, nearest);
            if (denom > 0.0) total += (nearest - within) / denom;
        }
    }
    return total / static_cast<double>(n);
}

}  // namespace kernels
