#include "kernels/cluster_distances.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/correlation.hpp"
#include "kernels/lanes.hpp"
#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Vectors of lanes.hpp stay inside these functions (see there).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kernels {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kLanes = 8;
constexpr std::size_t kRowsPerTask = 32;
constexpr std::size_t kChunk = 4096;  // rows whose distances one buffer holds (32 KiB)

using lanes::v4d;

// Squared distances from sorted row p to sorted rows j .. j+len-1 into out.
__attribute__((always_inline)) inline void squared_distances(const ClusteredRows& g, std::size_t p, std::size_t j, std::size_t len,
                              double* out) {
    std::size_t t = 0;
    for (; t + kLanes <= len; t += kLanes) {
        v4d lo = lanes::splat(0.0), hi = lo;
        for (std::size_t d = 0; d < g.dims; ++d) {
            const double* col = g.coords.data() + d * g.n;
            const v4d v = lanes::splat(col[p]);
            const v4d d0 = lanes::load(col + j + t) - v, d1 = lanes::load(col + j + t + 4) - v;
            lo += d0 * d0;
            hi += d1 * d1;
        }
        std::memcpy(out + t, &lo, sizeof lo);
        std::memcpy(out + t + 4, &hi, sizeof hi);
    }
    for (; t < len; ++t) {
        double acc = 0.0;
        for (std::size_t d = 0; d < g.dims; ++d) {
            const double* col = g.coords.data() + d * g.n;
            const double diff = col[j + t] - col[p];
            acc += diff * diff;
        }
        out[t] = acc;
    }
}

// Sum of the square roots of x[0 .. len).
__attribute__((always_inline)) inline double sum_of_roots(const double* x, std::size_t len) {
    double acc[kLanes] = {};
    std::size_t t = 0;
    for (; t + kLanes <= len; t += kLanes) {
#if defined(__SSE2__)
        for (std::size_t u = 0; u < kLanes; u += 2) {
            double r[2];
            _mm_storeu_pd(r, _mm_sqrt_pd(_mm_loadu_pd(x + t + u)));
            acc[u] += r[0];
            acc[u + 1] += r[1];
        }
#else
        for (std::size_t u = 0; u < kLanes; ++u) acc[u] += std::sqrt(x[t + u]);
#endif
    }
    for (; t < len; ++t) acc[0] += std::sqrt(x[t]);
    double s = 0.0;
    for (std::size_t u = 0; u < kLanes; ++u) s += acc[u];
    return s;
}

__attribute__((always_inline)) inline void min_max(const double* x, std::size_t len, double& lo, double& hi) {
    v4d l0 = lanes::splat(kInf), l1 = l0, h0 = lanes::splat(0.0), h1 = h0;
    std::size_t t = 0;
    for (; t + kLanes <= len; t += kLanes) {
        const v4d a = lanes::load(x + t), b = lanes::load(x + t + 4);
        l0 = a < l0 ? a : l0;
        l1 = b < l1 ? b : l1;
        h0 = a > h0 ? a : h0;
        h1 = b > h1 ? b : h1;
    }
    for (; t < len; ++t) {
        lo = std::min(lo, x[t]);
        hi = std::max(hi, x[t]);
    }
    double l[4], h[4], m[4], k[4];
    std::memcpy(l, &l0, sizeof l);
    std::memcpy(m, &l1, sizeof m);
    std::memcpy(h, &h0, sizeof h);
    std::memcpy(k, &h1, sizeof k);
    for (int u = 0; u < 4; ++u) {
        lo = std::min({lo, l[u], m[u]});
        hi = std::max({hi, h[u], k[u]});
    }
}

std::size_t cluster_of(const ClusteredRows& g, std::size_t p) {
    return static_cast<std::size_t>(std::upper_bound(g.start.begin(), g.start.end(), p) - g.start.begin()) - 1;
}

// Spread of the pairs (p, q > p) for the sorted rows p of one task. The rows
// of a task belong to a few consecutive clusters (`first` onwards, `span` of
// them): the task holds one row of K largest squares per cluster of its own.
struct SpreadPart {
    std::size_t first = 0, span = 0;
    std::vector<double> within_max2;   // span
    std::vector<double> between_max2;  // span x K
    double nearest2 = kInf;
};

__attribute__((target_clones("avx2", "default"))) void spread_rows(const ClusteredRows& g, std::size_t begin,
                                                                  std::size_t end, SpreadPart& part,
                                                                  double* row_within, double* buffer) {
    const std::size_t K = g.clusters;
    for (std::size_t p = begin; p < end; ++p) {
        const std::size_t a = cluster_of(g, p), local = a - part.first;
        // The rest of p's own cluster: sum of distances and largest square.
        double sum = 0.0, lo = kInf, hi = 0.0;
        for (std::size_t j = p + 1; j < g.start[a + 1]; j += kChunk) {
            const std::size_t len = std::min(kChunk, g.start[a + 1] - j);
            squared_distances(g, p, j, len, buffer);
            sum += sum_of_roots(buffer, len);
            min_max(buffer, len, lo, hi);
        }
        row_within[p] = sum;
        part.within_max2[local] = std::max(part.within_max2[local], hi);
        // Every later cluster: smallest and largest squares.
        for (std::size_t b = a + 1; b < K; ++b) {
            double blo = kInf, bhi = 0.0;
            for (std::size_t j = g.start[b]; j < g.start[b + 1]; j += kChunk) {
                const std::size_t len = std::min(kChunk, g.start[b + 1] - j);
                squared_distances(g, p, j, len, buffer);
                min_max(buffer, len, blo, bhi);
            }
            part.nearest2 = std::min(part.nearest2, blo);
            part.between_max2[local * K + b] = std::max(part.between_max2[local * K + b], bhi);
        }
    }
}

// Silhouette widths of the sorted rows of one task, each against every row.
__attribute__((target_clones("avx2", "default"))) void silhouette_rows(const ClusteredRows& g, std::size_t begin,
                                                                      std::size_t end, double* width,
                                                                      double* buffer) {
    const std::size_t K = g.clusters;
    std::vector<double> towards(K);
    for (std::size_t p = begin; p < end; ++p) {
        const std::size_t a = cluster_of(g, p);
        for (std::size_t b = 0; b < K; ++b) {
            double sum = 0.0;
            for (std::size_t j = g.start[b]; j < g.start[b + 1]; j += kChunk) {
                const std::size_t len = std::min(kChunk, g.start[b + 1] - j);
                squared_distances(g, p, j, len, buffer);
                sum += sum_of_roots(buffer, len);
            }
            towards[b] = sum;
        }
        const std::size_t size = g.start[a + 1] - g.start[a];
        if (size < 2) {  // a row alone in its cluster scores 0
            width[p] = 0.0;
            continue;
        }
        const double within = towards[a] / static_cast<double>(size - 1);
        double nearest = kInf;
        for (std::size_t b = 0; b < K; ++b) {
            const std::size_t other = g.start[b + 1] - g.start[b];
            if (b == a || other == 0) continue;
            nearest = std::min(nearest, towards[b] / static_cast<double>(other));
        }
        const double denom = std::max(within, nearest);
        width[p] = denom > 0.0 ? (nearest - within) / denom : 0.0;
    }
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
    g.scale = far_scale_of(largest_magnitude(rows, n * dims));
    g.coords.resize(n * dims);
    for (std::size_t p = 0; p < n; ++p) {
        const double* r = rows + g.row_of[p] * dims;
        for (std::size_t d = 0; d < dims; ++d) g.coords[d * n + p] = r[d] * g.scale;
    }
    return g;
}

ClusterSpread cluster_spread(const ClusteredRows& g) {
    const std::size_t K = g.clusters;
    std::vector<double> row_within(g.n, 0.0), within_max2(K, 0.0);
    double nearest2 = kInf, farthest2 = kInf;
    // The largest squares towards the later clusters of a cluster whose rows
    // are not all done yet, and how many of its tasks are still to come; a
    // cluster's row is folded into `farthest2` once its last task is in.
    struct Pending {
        std::vector<double> max2;
        std::size_t tasks_left = 0;
    };
    std::unordered_map<std::size_t, Pending> pending;
    std::mutex merge;
    // Tasks of a few rows each, handed out in order: the first rows have the
    // most pairs after them, so small tasks keep the cores evenly busy.
    parallel_for(piece_count(g.n, kRowsPerTask), [&](std::size_t task) {
        const std::size_t begin = task * kRowsPerTask, end = std::min(g.n, begin + kRowsPerTask);
        SpreadPart part;
        part.first = cluster_of(g, begin);
        part.span = cluster_of(g, end - 1) - part.first + 1;
        part.within_max2.assign(part.span, 0.0);
        part.between_max2.assign(part.span * K, 0.0);
        std::vector<double> buffer(kChunk);
        spread_rows(g, begin, end, part, row_within.data(), buffer.data());
        std::lock_guard<std::mutex> lock(merge);  // min and max do not depend on the order
        nearest2 = std::min(nearest2, part.nearest2);
        for (std::size_t l = 0; l < part.span; ++l) {
            const std::size_t a = part.first + l;
            within_max2[a] = std::max(within_max2[a], part.within_max2[l]);
            auto found = pending.find(a);
            if (found == pending.end()) {
                Pending fresh;
                fresh.max2.assign(K, 0.0);
                fresh.tasks_left = (g.start[a + 1] - 1) / kRowsPerTask - g.start[a] / kRowsPerTask + 1;
                found = pending.emplace(a, std::move(fresh)).first;
            }
            Pending& row = found->second;
            for (std::size_t b = a + 1; b < K; ++b) row.max2[b] = std::max(row.max2[b], part.between_max2[l * K + b]);
            if (--row.tasks_left == 0) {
                for (std::size_t b = a + 1; b < K; ++b) farthest2 = std::min(farthest2, row.max2[b]);
                pending.erase(found);
            }
        }
    });
    ClusterSpread s;
    s.within_sum.assign(K, 0.0);
    s.within_max.assign(K, 0.0);
    for (std::size_t c = 0; c < K; ++c) {
        for (std::size_t p = g.start[c]; p < g.start[c + 1]; ++p) s.within_sum[c] += row_within[p];
        s.within_max[c] = std::sqrt(within_max2[c]);
    }
    s.nearest = std::sqrt(nearest2);
    s.farthest = std::sqrt(farthest2);
    return s;
}

double mean_silhouette(const ClusteredRows& g) {
    std::vector<double> width(g.n, 0.0);
    parallel_for(piece_count(g.n, kRowsPerTask), [&](std::size_t task) {
        std::vector<double> buffer(kChunk);
        const std::size_t begin = task * kRowsPerTask, end = std::min(g.n, begin + kRowsPerTask);
        silhouette_rows(g, begin, end, width.data(), buffer.data());
    });
    double total = 0.0;
    for (double w : width) total += w;
    return total / static_cast<double>(g.n);
}

DunnIndices dunn_indices(const ClusteredRows& g) {
    const ClusterSpread s = cluster_spread(g);
    double mean_diameter = 0.0, far_diameter = 0.0;
    for (std::size_t c = 0; c < g.clusters; ++c) {
        const double size = static_cast<double>(g.start[c + 1] - g.start[c]);
        mean_diameter = std::max(mean_diameter, s.within_sum[c] / size);
        far_diameter = std::max(far_diameter, s.within_max[c]);
    }
    DunnIndices out;
    out.defined = far_diameter > 0.0;
    // The farthest distance as a whole number of the rows' own units, where
    // it is a double; beyond the largest double it is a whole number already.
    const double own = s.farthest / g.scale;
    const double nearest = s.nearest, farthest = std::isfinite(own) ? std::trunc(own) * g.scale : s.farthest;
    out.values[0] = nearest / mean_diameter;
    out.values[1] = farthest / mean_diameter;
    out.values[2] = nearest / far_diameter;
    out.values[3] = farthest / far_diameter;
    return out;
}

}  // namespace kernels
