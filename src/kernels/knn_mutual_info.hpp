// Nearest-neighbour estimates of mutual information (in nats) between one
// continuous feature and a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernels {

// Kraskov, Stoegbauer and Grassberger's estimate between two continuous
// samples with k neighbours under the max-norm: for each row the distance r to
// its k-th nearest other row in the (x, y) plane, then the numbers of other rows
// strictly closer than r in x alone and in y alone. Negative estimates give 0.
double mi_continuous(const double* x, const double* y, std::size_t n, std::size_t k);

// Bytes of working memory one estimate over n rows takes at most, beside its
// inputs.
constexpr std::size_t mi_continuous_bytes(std::size_t n) { return 28 * n + (1 << 20); }
constexpr std::size_t mi_mixed_bytes(std::size_t n) { return 28 * n + (1 << 20); }

// A sample sorted, with each row's place in it: made once for a target that
// several features are measured against.
struct SortedSample {
    std::vector<double> values;
    std::vector<std::uint32_t> place;
};
SortedSample sorted_sample(const double* v, std::size_t n);

// The same estimate, with y already sorted.
double mi_continuous(const double* x, const double* y, const SortedSample& y_sorted, std::size_t n,
                     std::size_t k);

// Both estimates take finite values (jitter's output): with other values
// they read no memory outside their buffers, but their result means nothing.

// Ross's estimate between a continuous sample c and discrete labels (codes
// 0 .. n_labels-1): for each row the distance r to its k-th nearest other row of
// the same label (k lowered to the label's size less one), then the number of
// rows of any label strictly closer than r, the row itself counted. Rows whose
// label occurs once are left out. Negative estimates give 0.
double mi_mixed(const double* c, const std::int64_t* labels, std::size_t n_labels, std::size_t n,
                std::size_t k);

// A sample made ready for the estimates, as scikit-learn's estimators do it:
// with `scale`, divided by its population standard deviation unless that is
// below `unit_below` (then left as it is); then each value i moved by
// noise * max(1, mean |x|) times its standard normal draw draws[i * stride].
// Any finite sample: the mean and the deviation are taken of values scaled by
// powers of two (nothing changes for values that need no scaling), and values
// beyond 2**1020 in size are first brought within it by a power of two, so
// that the moved values and the distances between them stay finite; that
// changes no estimate (their mean |x| is far above 1, so the move scales with
// them, and the estimates depend only on how distances compare).
void jitter(double* x, std::size_t n, bool scale, double unit_below, const double* draws,
            std::size_t stride, double noise);

// Its first step: the scaling (with `scale`), then the multiple of the draws
// that the values move by, noise * max(1, mean |x|).
double jitter_size(double* x, std::size_t n, bool scale, double unit_below, double noise);

}  // namespace kernels
