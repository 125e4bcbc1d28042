#include "kernels/regression_metrics.hpp"

#include <cmath>

namespace kernels {

// Four running sums break the dependency chain of one accumulator; they are
// always combined in the same order, so results do not depend on the machine.
ErrorSums error_sums(const double* predicted, const double* actual, std::size_t n) {
    double sq[4] = {0, 0, 0, 0}, ab[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double d = actual[i + k] - predicted[i + k];
            sq[k] += d * d;
            ab[k] += std::fabs(d);
        }
    }
    for (; i < n; ++i) {
        const double d = actual[i] - predicted[i];
        sq[0] += d * d;
        ab[0] += std::fabs(d);
    }
    return {(sq[0] + sq[1]) + (sq[2] + sq[3]), (ab[0] + ab[1]) + (ab[2] + ab[3])};
}

SquareSums square_sums(const double* predicted, const double* actual, std::size_t n) {
    double s[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) s[k] += actual[i + k];
    for (; i < n; ++i) s[0] += actual[i];
    const double mean = ((s[0] + s[1]) + (s[2] + s[3])) / static_cast<double>(n);
    double res[4] = {0, 0, 0, 0}, tot[4] = {0, 0, 0, 0};
    i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double r = actual[i + k] - predicted[i + k], t = actual[i + k] - mean;
            res[k] += r * r;
            tot[k] += t * t;
        }
    }
    for (; i < n; ++i) {
        const double r = actual[i] - predicted[i], t = actual[i] - mean;
        res[0] += r * r;
        tot[0] += t * t;
    }
    return {(res[0] + res[1]) + (res[2] + res[3]), (tot[0] + tot[1]) + (tot[2] + tot[3])};
}

bool all_finite(const double* x, std::size_t n) {
    // Finite values give a finite product with 0; NaN and infinity give NaN.
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) acc += x[i] * 0.0;
    return acc == 0.0;
}

}  // namespace kernels
