// Euclidean distances within and between the clusters of a labelling,
// computed block by block so that memory stays linear in the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernels {

// Rows grouped by cluster: coordinates column-major (dimension d of the row
// at sorted position p is coords[d * n + p]) with the rows of cluster c at
// sorted positions start[c] .. start[c+1]-1; row_of[p] is the original row.
// Rows far from 1 (1e-170, 1e160) are held scaled by the power of two `scale`
// that brings the largest magnitude near 1, so that squared distances
// neither vanish nor overflow: every distance below is then `scale` times
// the rows' own, and every ratio of distances the same.
struct ClusteredRows {
    std::size_t n = 0, dims = 0, clusters = 0;
    double scale = 1.0;
    std::vector<double> coords;
    std::vector<std::size_t> start;
    std::vector<std::size_t> row_of;
};

// `rows` is row-major (n x dims), finite; labels are codes 0 .. clusters-1.
ClusteredRows group_rows(const double* rows, std::size_t n, std::size_t dims,
                         const std::int64_t* labels, std::size_t clusters);

// Per cluster: the sum and the largest of the distances over its pairs of
// distinct rows. Over the pairs of clusters: the smallest distance between a
// row of one and a row of the other (`nearest`), and the smallest of the
// pairs' largest such distances (`farthest`); +infinity without a pair.
// Memory grows with the number of clusters times the number of threads, not
// with the number of pairs of clusters.
struct ClusterSpread {
    std::vector<double> within_sum, within_max;
    double nearest = 0.0, farthest = 0.0;
};
ClusterSpread cluster_spread(const ClusteredRows& g);

// Dunn indices of a labelling under the four pairings of cluster diameter
// and distance: (mean-cluster, nearest), (mean-cluster, farthest),
// (farthest, nearest), (farthest, farthest). The mean-cluster diameter is the
// largest over the clusters of the sum of within distances over the cluster's
// size, the farthest diameter the largest within distance; the farthest
// distance is taken as a whole number (in the rows' own units). `defined` is
// false when every cluster is a single point (or points at one place).
struct DunnIndices {
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    bool defined = false;
};
DunnIndices dunn_indices(const ClusteredRows& g);

// Mean silhouette width: for each row, a = mean distance to the other rows of
// its cluster, b = the smallest mean distance to the rows of another cluster,
// s = (b - a) / max(a, b) (0 for a row alone in its cluster or when a = b = 0).
double mean_silhouette(const ClusteredRows& g);

}  // namespace kernels
