#include "kernels/collinearity.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/correlation.hpp"
#include "kernels/inflation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kernels {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kRowBlock = 256;
constexpr std::size_t kTile = 4;
}  // namespace

void centred_cross_products(const double* const* cols, std::size_t n, std::size_t k, double* means,
                            double* C) {
    for (std::size_t j = 0; j < k; ++j) {
        double s[4] = {0, 0, 0, 0};
        const double* x = cols[j];
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (int t = 0; t < 4; ++t) s[t] += x[i + t];
        for (; i < n; ++i) s[0] += x[i];
        means[j] = n ? ((s[0] + s[1]) + (s[2] + s[3])) / static_cast<double>(n) : 0.0;
    }
    // Columns padded to whole tiles; a block of rows is centred into a
    // column-major scratch buffer, then every 4 x 4 tile of the upper triangle
    // accumulates its 16 sums in registers over the block's rows.
    const std::size_t kp = (k + kTile - 1) / kTile * kTile;
    std::vector<double> acc(kp * kp, 0.0);
    std::vector<double> z(kp * kRowBlock, 0.0);
    for (std::size_t start = 0; start < n; start += kRowBlock) {
        const std::size_t rows = std::min(kRowBlock, n - start);
        for (std::size_t j = 0; j < k; ++j) {
            const double* x = cols[j] + start;
            double* zj = z.data() + j * kRowBlock;
            const double m = means[j];
            for (std::size_t r = 0; r < rows; ++r) zj[r] = x[r] - m;
        }
        for (std::size_t a = 0; a < kp; a += kTile) {
            const double* za = z.data() + a * kRowBlock;
            for (std::size_t b = a; b < kp; b += kTile) {
                const double* zb = z.data() + b * kRowBlock;
                double s[kTile][kTile] = {};
                for (std::size_t r = 0; r < rows; ++r) {
                    const double a0 = za[r], a1 = za[kRowBlock + r], a2 = za[2 * kRowBlock + r],
                                 a3 = za[3 * kRowBlock + r];
                    const double b0 = zb[r], b1 = zb[kRowBlock + r], b2 = zb[2 * kRowBlock + r],
                                 b3 = zb[3 * kRowBlock + r];
                    s[0][0] += a0 * b0; s[0][1] += a0 * b1; s[0][2] += a0 * b2; s[0][3] += a0 * b3;
                    s[1][0] += a1 * b0; s[1][1] += a1 * b1; s[1][2] += a1 * b2; s[1][3] += a1 * b3;
                    s[2][0] += a2 * b0; s[2][1] += a2 * b1; s[2][2] += a2 * b2; s[2][3] += a2 * b3;
                    s[3][0] += a3 * b0; s[3][1] += a3 * b1; s[3][2] += a3 * b2; s[3][3] += a3 * b3;
                }
                for (std::size_t i = 0; i < kTile; ++i)
                    for (std::size_t j = 0; j < kTile; ++j) acc[(a + i) * kp + b + j] += s[i][j];
            }
        }
    }
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a; b < k; ++b) C[a * k + b] = C[b * k + a] = acc[a * kp + b];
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
    std::vector<std::vector<double>> rescaled(k + 1);
    std::vector<const double*> cols(k);
    for (std::size_t j = 0; j < k; ++j) cols[j] = near_one(given[j], n, rescaled[j]);
    const double* target = near_one(given_target, n, rescaled[k]);
    bool missing = false;
    for (std::size_t j = 0; j < k && !missing; ++j) missing = any_nan(cols[j], n);
    const bool target_missing = any_nan(target, n);

    // Complete rows only, for the inflation factors (and for everything when
    // nothing is missing).
    std::vector<std::vector<double>> kept;
    std::vector<const double*> ptr;
    const std::size_t m = complete_rows(cols, n, kept, ptr);
    const bool one_pass = !missing && !target_missing;
    const std::size_t width = one_pass ? k + 1 : k;
    std::vector<const double*> all = ptr;
    if (one_pass) all.push_back(target);
    std::vector<double> means(width), C(width * width);
    centred_cross_products(all.data(), m, width, means.data(), C.data());
    // A column of one value has no spread, however its mean rounds: its
    // centred sums are 0 (no correlation, as pandas finds none) and its mean
    // is that value.
    std::vector<bool> constant_nonzero(k, false);
    for (std::size_t j = 0; j < width && m > 0; ++j) {
        const bool constant = all_equal(all[j], m);
        if (j < k) constant_nonzero[j] = constant && all[j][0] != 0.0;
        if (!constant) continue;
        means[j] = all[j][0];
        for (std::size_t b = 0; b < width; ++b) C[j * width + b] = C[b * width + j] = 0.0;
    }
    std::vector<double> G(k * k), centred_ss(k);
    for (std::size_t a = 0; a < k; ++a) {
        centred_ss[a] = C[a * width + a];
        for (std::size_t b = 0; b < k; ++b)
            G[a * k + b] = C[a * width + b] + static_cast<double>(m) * means[a] * means[b];
    }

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

    std::size_t constants = 0;
    for (bool c : constant_nonzero) constants += c;
    std::vector<bool> centre(k);
    for (std::size_t j = 0; j < k; ++j) centre[j] = constants > (constant_nonzero[j] ? 1u : 0u);
    variance_inflation(G, k, centre, centred_ss, out.vif);
    return out;
}

}  // namespace kernels
