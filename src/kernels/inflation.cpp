#include "kernels/inflation.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/collinearity.hpp"
#include "kernels/correlation.hpp"
#include "kernels/parallel.hpp"

#include <cmath>
#include <limits>

namespace kernels {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Weight outside the factor's span above which a column counts as an exact
// combination of the others.
constexpr double kNullWeight = 1e-10;
// Columns from which the per-column passes run on several cores.
constexpr std::size_t kParallelColumns = 64;

double dot(const double* a, const double* b, std::size_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// task(j) for j < k, on several cores when there are many columns.
template <class F>
void each_column(std::size_t k, F&& task) {
    if (k < kParallelColumns) {
        for (std::size_t j = 0; j < k; ++j) task(j);
    } else {
        parallel_for(k, task);
    }
}

// A ~ L L' with L k x r (row-major, rows of length k, the first r entries
// used): `order` lists the columns in the order they were taken.
struct PivotedCholesky {
    std::vector<double> L;
    std::vector<std::size_t> order;
    std::vector<char> taken;
};

PivotedCholesky pivoted_cholesky(const std::vector<double>& A, std::size_t k) {
    PivotedCholesky f;
    f.L.assign(k * k, 0.0);
    f.taken.assign(k, 0);
    const double tol = kExactShare * static_cast<double>(k);
    std::vector<double> left(k);  // what the columns taken so far leave unexplained
    for (std::size_t j = 0; j < k; ++j) left[j] = A[j * k + j];
    for (std::size_t t = 0; t < k; ++t) {
        std::size_t p = k;
        for (std::size_t j = 0; j < k; ++j)
            if (!f.taken[j] && (p == k || left[j] > left[p])) p = j;
        if (!(left[p] > tol)) break;
        const double pivot = std::sqrt(left[p]);
        double* lp = f.L.data() + p * k;
        lp[t] = pivot;
        f.taken[p] = 1;
        f.order.push_back(p);
        for (std::size_t i = 0; i < k; ++i) {
            if (f.taken[i]) continue;
            double* li = f.L.data() + i * k;
            li[t] = (A[i * k + p] - dot(li, lp, t)) / pivot;
            left[i] -= li[t] * li[t];
        }
    }
    return f;
}

// Solves K y = y in place for the lower-triangular K (rows `row[a]`, entries
// 0..a of each), from entry `from` on, entries before it being 0.
void forward(const std::vector<const double*>& row, std::vector<double>& y, std::size_t from = 0) {
    for (std::size_t a = from; a < y.size(); ++a) y[a] = (y[a] - dot(row[a] + from, y.data() + from, a - from)) / row[a][a];
}

// Solves K' y = y in place for the same K.
void backward(const std::vector<const double*>& row, std::vector<double>& y) {
    for (std::size_t a = y.size(); a-- > 0;) {
        y[a] /= row[a][a];
        for (std::size_t b = 0; b < a; ++b) y[b] -= row[a][b] * y[a];
    }
}

// Every column taken: L, its rows in the order taken, is lower-triangular and
// A^-1 = L^-T L^-1; its diagonal holds the squared norms of the columns of L^-1.
void full_rank_inverse(const PivotedCholesky& f, std::size_t k, const std::vector<double>& b, UnitGramInverse& out) {
    std::vector<const double*> row(k);
    for (std::size_t a = 0; a < k; ++a) row[a] = f.L.data() + f.order[a] * k;
    each_column(k, [&](std::size_t c) {
        std::vector<double> w(k, 0.0);
        w[c] = 1.0;
        forward(row, w, c);
        double s = 0.0;
        for (std::size_t m = c; m < k; ++m) s += w[m] * w[m];
        out.diagonal[f.order[c]] = s;
    });
    if (b.empty()) return;
    std::vector<double> y(k);
    for (std::size_t a = 0; a < k; ++a) y[a] = b[f.order[a]];
    forward(row, y);
    backward(row, y);
    for (std::size_t a = 0; a < k; ++a) out.solution[f.order[a]] = y[a];
}

// Some column left over: with M = L'L = K K' (r x r), the projection on the
// factor's span is L M^-1 L' and the pseudo-inverse L M^-2 L'; column j's
// diagonal entries are |K^-1 l_j|^2 and |K^-T K^-1 l_j|^2, l_j its row of L.
void deficient_inverse(const PivotedCholesky& f, std::size_t k, const std::vector<double>& b, UnitGramInverse& out) {
    const std::size_t r = f.order.size();
    std::vector<double> M(r * r, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
        const double* l = f.L.data() + j * k;
        for (std::size_t a = 0; a < r; ++a)
            for (std::size_t c = 0; c <= a; ++c) M[a * r + c] += l[a] * l[c];
    }
    // M's own Cholesky factor K (lower, row-major); M is as well-conditioned
    // as the part of A the factor took.
    std::vector<double> K(r * r, 0.0);
    for (std::size_t a = 0; a < r; ++a) {
        for (std::size_t c = 0; c <= a; ++c) {
            const double s = M[a * r + c] - dot(K.data() + a * r, K.data() + c * r, c);
            K[a * r + c] = a == c ? std::sqrt(s) : s / K[c * r + c];
        }
    }
    std::vector<const double*> row(r);
    for (std::size_t a = 0; a < r; ++a) row[a] = K.data() + a * r;
    each_column(k, [&](std::size_t j) {
        std::vector<double> y(f.L.begin() + j * k, f.L.begin() + j * k + r);
        forward(row, y);
        double in_span = 0.0;
        for (double v : y) in_span += v * v;
        backward(row, y);
        double s = 0.0;
        for (double v : y) s += v * v;
        out.diagonal[j] = s;
        out.exact[j] = !f.taken[j] || 1.0 - in_span > kNullWeight;
    });
    if (b.empty()) return;
    std::vector<double> y(r, 0.0);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t a = 0; a < r; ++a) y[a] += f.L[j * k + a] * b[j];
    for (int twice = 0; twice < 2; ++twice) {
        forward(row, y);
        backward(row, y);
    }
    for (std::size_t j = 0; j < k; ++j) out.solution[j] = dot(f.L.data() + j * k, y.data(), r);
}

}  // namespace

UnitGramInverse unit_gram_inverse(const std::vector<double>& A, std::size_t k, const std::vector<double>& b) {
    UnitGramInverse out;
    out.diagonal.assign(k, 0.0);
    out.exact.assign(k, 0);
    if (!b.empty()) out.solution.assign(k, 0.0);
    if (k == 0) return out;
    const PivotedCholesky f = pivoted_cholesky(A, k);
    if (f.order.size() == k) {
        full_rank_inverse(f, k, b, out);
    } else {
        deficient_inverse(f, k, b, out);
    }
    return out;
}

namespace {

// The columns with a positive sum of squares among `columns`, and their
// cross products scaled to unit diagonal: A = S G S, S = diag(1 / sqrt(G_jj)).
struct UnitGram {
    std::vector<std::size_t> columns;  // positions in G
    std::vector<double> scale;         // 1 / sqrt(G_jj), by position in `columns`
    std::vector<double> A;
};

UnitGram unit_gram(const std::vector<double>& G, std::size_t k, const std::vector<std::size_t>& columns) {
    UnitGram u;
    for (std::size_t j : columns) {
        if (G[j * k + j] > 0.0) {
            u.columns.push_back(j);
            u.scale.push_back(1.0 / std::sqrt(G[j * k + j]));
        }
    }
    const std::size_t m = u.columns.size();
    u.A.resize(m * m);
    for (std::size_t a = 0; a < m; ++a) {
        for (std::size_t c = 0; c < m; ++c) {
            u.A[a * m + c] = a == c ? 1.0 : G[u.columns[a] * k + u.columns[c]] * u.scale[a] * u.scale[c];
        }
    }
    return u;
}

}  // namespace

void variance_inflation(const std::vector<double>& G, std::size_t k,
                        const std::vector<bool>& centre_total, const std::vector<double>& centred_ss,
                        std::vector<double>& vif) {
    vif.assign(k, kNaN);  // an all-zero column has no factor
    std::vector<std::size_t> all(k);
    for (std::size_t j = 0; j < k; ++j) all[j] = j;
    const UnitGram u = unit_gram(G, k, all);
    const UnitGramInverse inv = unit_gram_inverse(u.A, u.columns.size());
    for (std::size_t a = 0; a < u.columns.size(); ++a) {
        const std::size_t j = u.columns[a];
        if (inv.exact[a]) {
            vif[j] = kInf;
        } else {
            vif[j] = centre_total[j] ? inv.diagonal[a] * centred_ss[j] / G[j * k + j] : inv.diagonal[a];
        }
    }
}

TableProducts table_products(const std::vector<const double*>& given, std::size_t n) {
    TableProducts t;
    t.n = n;
    t.k = given.size();
    const std::size_t k = t.k;
    std::vector<std::vector<double>> rescaled(k);
    std::vector<const double*> cols(k);
    for (std::size_t j = 0; j < k; ++j) cols[j] = near_one(given[j], n, rescaled[j]);
    std::vector<double> means(k), C(k * k);
    centred_cross_products(cols.data(), n, k, means.data(), C.data());
    t.nonzero_constant.assign(k, 0);
    for (std::size_t j = 0; j < k && n > 0; ++j) {
        // A column of one value has no spread, however its mean rounds.
        if (!all_equal(cols[j], n)) continue;
        means[j] = cols[j][0];
        t.nonzero_constant[j] = cols[j][0] != 0.0;
        for (std::size_t b = 0; b < k; ++b) C[j * k + b] = C[b * k + j] = 0.0;
    }
    const double rows = static_cast<double>(n);
    t.G.resize(k * k);
    t.sums.resize(k);
    t.centred_ss.resize(k);
    for (std::size_t a = 0; a < k; ++a) {
        t.sums[a] = rows * means[a];
        t.centred_ss[a] = C[a * k + a];
        for (std::size_t b = 0; b < k; ++b) t.G[a * k + b] = C[a * k + b] + rows * means[a] * means[b];
    }
    return t;
}

std::vector<double> regression_inflation(const TableProducts& t, const std::vector<std::size_t>& active) {
    const std::size_t k = t.k;
    const UnitGram u = unit_gram(t.G, k, active);
    const std::size_t m = u.columns.size();
    // The constant vector's fit on the columns: b = S X'1, z = A^-1 b; its
    // coefficients are S z and its residual sum of squares n - b'z.
    std::vector<double> b(m);
    for (std::size_t a = 0; a < m; ++a) b[a] = u.scale[a] * t.sums[u.columns[a]];
    const UnitGramInverse inv = unit_gram_inverse(u.A, m, b);
    const double rows = static_cast<double>(t.n);
    const double constant_left = rows - dot(b.data(), inv.solution.data(), m);

    std::size_t constants = 0;
    for (std::size_t j : active) constants += t.nonzero_constant[j] ? 1 : 0;
    std::vector<double> by_column(k, kNaN);  // an all-zero column: 0 / 0
    for (std::size_t a = 0; a < m; ++a) {
        const std::size_t j = u.columns[a];
        if (inv.exact[a]) {
            by_column[j] = kInf;
            continue;
        }
        const double ss = t.G[j * k + j];
        const double residual = ss / inv.diagonal[a];
        // Whether the others hold the constant: a nonzero constant column
        // among them, or the constant vector left within the exact share of
        // their span once this column leaves it (dropping a column adds
        // coefficient^2 / (G^-1)_jj to a fit's residual).
        bool with_constant = constants > (t.nonzero_constant[j] ? 1u : 0u);
        if (!with_constant) {
            const double coefficient = u.scale[a] * inv.solution[a];
            const double left = constant_left + coefficient * coefficient * residual;
            with_constant = left <= kExactShare * static_cast<double>(m + 1) * rows;
        }
        const double total = with_constant ? t.centred_ss[j] : ss;
        if (!(total > 0.0)) {
            by_column[j] = kInf;  // one value throughout, and the others hold the constant
            continue;
        }
        const double r_squared = 1.0 - residual / total;
        by_column[j] = 1.0 / (1.0 - r_squared);
    }
    std::vector<double> out;
    out.reserve(active.size());
    for (std::size_t j : active) out.push_back(by_column[j]);
    return out;
}

}  // namespace kernels
