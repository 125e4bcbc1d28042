#include "kernels/collinearity.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/correlation.hpp"
#include "kernels/inflation.hpp"
#include "kernels/lanes.hpp"
#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// Vectors of lanes.hpp stay inside these functions (see there).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kernels {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kRowBlock = 256;
constexpr std::size_t kTile = 4;

using lanes::v4d;

// The 16 sums of products of the four columns of `za` with the four of `zb`
// (each a tile of `rows` rows, its four values of a row side by side), each
// taken in row order and added to acc[i * kp + j] (i of za, j of zb).
__attribute__((target_clones("avx2", "default"))) void tile_products(const double* za, const double* zb,
                                                                    std::size_t rows, double* acc,
                                                                    std::size_t kp) {
    v4d s0 = lanes::splat(0.0), s1 = s0, s2 = s0, s3 = s0;
    for (std::size_t r = 0; r < rows; ++r) {
        const v4d b = lanes::load(zb + r * kTile);
        const double* a = za + r * kTile;
        s0 += lanes::splat(a[0]) * b;
        s1 += lanes::splat(a[1]) * b;
        s2 += lanes::splat(a[2]) * b;
        s3 += lanes::splat(a[3]) * b;
    }
    for (std::size_t j = 0; j < kTile; ++j) {
        acc[j] += s0[j];
        acc[kp + j] += s1[j];
        acc[2 * kp + j] += s2[j];
        acc[3 * kp + j] += s3[j];
    }
}

}  // namespace

void centred_cross_products(const double* const* cols, std::size_t n, std::size_t k, double* means,
                            double* C) {
    parallel_for(k, [&](std::size_t j) {
        double s[4] = {0, 0, 0, 0};
        const double* x = cols[j];
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (int t = 0; t < 4; ++t) s[t] += x[i + t];
        for (; i < n; ++i) s[0] += x[i];
        means[j] = n ? ((s[0] + s[1]) + (s[2] + s[3])) / static_cast<double>(n) : 0.0;
    });
    // Columns padded to whole tiles; every 4 x 4 tile of the upper triangle
    // accumulates its 16 sums over a block of rows and adds them to its
    // place, block after block. The rows go in stages of whole blocks: the
    // columns of a stage are centred into a scratch buffer (one task per
    // column), then each row of tiles runs over the stage's blocks (one task
    // per row of tiles, the first, longest, first). Every sum is taken in the
    // same order on any number of cores.
    const std::size_t kp = (k + kTile - 1) / kTile * kTile, tiles = kp / kTile;
    const std::size_t stage = kRowBlock * std::max<std::size_t>(1, (std::size_t{1} << 19) / (kp * kRowBlock));
    // Tile t holds its four columns' values of a row side by side:
    // z[(t * stage + r) * kTile + column % kTile].
    std::vector<double> z(kp * stage, 0.0), acc(kp * kp, 0.0);
    auto tile = [&](std::size_t t, std::size_t r) { return z.data() + (t * stage + r) * kTile; };
    for (std::size_t first = 0; first < n; first += stage) {
        const std::size_t rows = std::min(stage, n - first);
        parallel_for(k, [&](std::size_t j) {
            const double* x = cols[j] + first;
            double* zj = tile(j / kTile, 0) + j % kTile;
            const double m = means[j];
            for (std::size_t r = 0; r < rows; ++r) zj[r * kTile] = x[r] - m;
        });
        parallel_for(tiles, [&](std::size_t ta) {
            for (std::size_t start = 0; start < rows; start += kRowBlock) {
                const std::size_t block = std::min(kRowBlock, rows - start);
                for (std::size_t tb = ta; tb < tiles; ++tb)
                    tile_products(tile(ta, start), tile(tb, start), block, &acc[(ta * kp + tb) * kTile], kp);
            }
        });
    }
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a; b < k; ++b) C[a * k + b] = C[b * k + a] = acc[a * kp + b];
}

void clear_constant_columns(const double* const* cols, std::size_t n, std::size_t k, double* C) {
    for (std::size_t j = 0; j < k && n > 0; ++j) {
        if (!all_equal(cols[j], n)) continue;
        for (std::size_t b = 0; b < k; ++b) C[j * k + b] = C[b * k + j] = 0.0;
    }
}

void pearson_from_cross_products(const double* C, std::size_t n, std::size_t k, double* R) {
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = a; b < k; ++b) {
            const double saa = C[a * k + a], sbb = C[b * k + b];
            double r = kNaN;
            if (n >= 2 && saa > 0.0 && sbb > 0.0) {
                r = a == b ? 1.0 : C[a * k + b] / std::sqrt(saa * sbb);
                if (r > 1.0) r = 1.0;  // rounding past the bounds; a NaN stays NaN
                if (r < -1.0) r = -1.0;
            }
            R[a * k + b] = R[b * k + a] = r;
        }
    }
}

namespace {

// Pearson correlation of x and y over the rows where both are present.
double pearson_present(const double* x, const double* y, std::size_t n) {
    std::vector<double> bx, by;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]) || std::isnan(y[i])) continue;
        bx.push_back(x[i]);
        by.push_back(y[i]);
    }
    return pearson(bx.data(), by.data(), bx.size());
}

// The columns over the rows where every column is present (all of them when
// none is missing): `kept` holds the copies, `ptr` points at the columns.
std::size_t complete_rows(const std::vector<const double*>& cols, std::size_t n,
                          std::vector<std::vector<double>>& kept, std::vector<const double*>& ptr) {
    const std::size_t k = cols.size();
    ptr = cols;
    std::vector<char> keep(n, 1);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < n; ++i)
            if (std::isnan(cols[j][i])) keep[i] = 0;
    const std::size_t m = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1));
    if (m == n) return n;
    kept.assign(k, std::vector<double>());
    for (std::size_t j = 0; j < k; ++j) {
        kept[j].reserve(m);
        for (std::size_t i = 0; i < n; ++i)
            if (keep[i]) kept[j].push_back(cols[j][i]);
        ptr[j] = kept[j].data();
    }
    return m;
}

}  // namespace

CorrelationScreen screen_correlations(const std::vector<const double*>& given, std::size_t n,
                                      const double* given_target) {
    const std::size_t k = given.size();
    // Columns far from 1 in magnitude (1e200, 1e-200) are scaled by a power
    // of two first, which changes no coefficient and no inflation factor,
    // so that their squares and cross products neither overflow nor vanish.
    // One vectorised pass over every column tells which need it.
    std::vector<const double*> cols = given;
    cols.push_back(given_target);
    const std::vector<double> largest = largest_magnitudes(cols, n);
    std::vector<std::vector<double>> rescaled(k + 1);
    for (std::size_t j = 0; j <= k; ++j) cols[j] = scaled_by(cols[j], n, far_scale_of(largest[j]), rescaled[j]);
    const double* target = cols[k];
    cols.pop_back();
    const std::vector<std::size_t> nan_counts = count_nan_columns(cols, n);
    const bool missing = std::any_of(nan_counts.begin(), nan_counts.end(), [](std::size_t c) { return c > 0; });
    const bool target_missing = any_nan(target, n);

    // Complete rows only, for the inflation factors (and for everything when
    // nothing is missing).
    std::vector<std::vector<double>> kept;
    std::vector<const double*> ptr = cols;
    const std::size_t m = missing ? complete_rows(cols, n, kept, ptr) : n;
    const bool one_pass = !missing && !target_missing;
    const std::size_t width = one_pass ? k + 1 : k;
    std::vector<const double*> all = ptr;
    if (one_pass) all.push_back(target);
    std::vector<double> means(width), C(width * width);
    centred_cross_products(all.data(), m, width, means.data(), C.data());
    // A column of one value correlates with nothing (pandas finds no
    // correlation) and has no inflation factor.
    clear_constant_columns(all.data(), m, width, C.data());
    std::vector<double> features(k * k);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b) features[a * k + b] = C[a * width + b];

    CorrelationScreen out;
    out.pearson.assign(k * k, 0.0);
    out.target.assign(k, 0.0);
    if (one_pass) {
        std::vector<double> full(width * width);
        pearson_from_cross_products(C.data(), m, width, full.data());
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b) out.pearson[a * k + b] = full[a * width + b];
            out.target[a] = full[a * width + k];
        }
    } else {
        if (missing) {
            pearson_matrix(cols, n, out.pearson.data());
        } else {
            pearson_from_cross_products(C.data(), m, k, out.pearson.data());
        }
        for (std::size_t j = 0; j < k; ++j) out.target[j] = pearson_present(cols[j], target, n);
    }

    std::vector<std::size_t> every(k);
    for (std::size_t j = 0; j < k; ++j) every[j] = j;
    out.vif = centred_inflation(features, k, every);
    return out;
}

}  // namespace kernels
