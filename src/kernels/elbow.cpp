/*
 * Computes the mean, over the n data rows, of each row's Euclidean distance to its nearest centre,
 * summing in row order and dividing once at the end.
 */
#include "kernels/elbow.hpp"

#include <cmath>
#include <limits>

namespace kernels {

double mean_nearest_distance(const double* data, std::size_t n, const double* centres,
                             std::size_t k, std::size_t d) {
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = data + i * d;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < k; ++c) {
            const double* centre = centres + c * d;
            double squared = 0.0;
            for (std::size_t f = 0; f < d; ++f) {
                const double diff = row[f] - centre[f];
                squared += diff * diff;
            }
            const double distance = std::sqrt(squared);
            // A NaN distance never passes `distance < nearest`, so it is stored directly and the
            // other centres are skipped; the NaN then carries into `total` and the mean.
            if (std::isnan(distance)) {
                nearest = distance;
                break;
            }
            if (distance < nearest) nearest = distance;
        }
        total += nearest;
    }
    return total / static_cast<double>(n);
}

}  // namespace kernels
