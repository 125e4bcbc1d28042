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
void full_rank_inverse(const PivotedCholesky& f, std::size_t k, UnitGramInverse& out) {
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
}

// Some column left over: with M = L'L = K K' (r x r), the projection on the
// factor's span is L M^-1 L' and the pseudo-inverse L M^-2 L'; column j's
// diagonal entries are |K^-1 l_j|^2 and |K^-T K^-1 l_j|^2, l_j its row of L.
void deficient_inverse(const PivotedCholesky& f, std::size_t k, UnitGramInverse& out) {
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
}

}  // namespace

UnitGramInverse unit_gram_inverse(const std::vector<double>& A, std::size_t k) {
    UnitGramInverse out;
    out.diagonal.assign(k, 0.0);
    out.exact.assign(k, 0);
    if (k == 0) return out;
    const PivotedCholesky f = pivoted_cholesky(A, k);
    if (f.order.size() == k) {
        full_rank_inverse(f, k, out);
    } else {
        deficient_inverse(f, k, out);
    }
    return out;
}

namespace {

// The columns with a positive sum of squares among `columns`, and their
// cross products scaled to unit diagonal: A = S C S, S = diag(1 / sqrt(C_jj)).
// Of centred cross products, A is the columns' correlation matrix.
struct UnitGram {
    std::vector<std::size_t> columns;  // positions in C
    std::vector<double> A;
};

UnitGram unit_gram(const std::vector<double>& C, std::size_t k, const std::vector<std::size_t>& columns) {
    UnitGram u;
    std::vector<double> scale;
    for (std::size_t j : columns) {
        if (C[j * k + j] > 0.0) {
            u.columns.push_back(j);
            scale.push_back(1.0 / std::sqrt(C[j * k + j]));
        }
    }
    const std::size_t m = u.columns.size();
    u.A.resize(m * m);
    for (std::size_t a = 0; a < m; ++a) {
        for (std::size_t c = 0; c < m; ++c) {
            u.A[a * m + c] = a == c ? 1.0 : C[u.columns[a] * k + u.columns[c]] * scale[a] * scale[c];
        }
    }
    return u;
}

}  // namespace

CentredProducts centred_products(const std::vector<const double*>& given, std::size_t n) {
    CentredProducts t;
    t.n = n;
    t.k = given.size();
    const std::size_t k = t.k;
    std::vector<std::vector<double>> rescaled(k);
    std::vector<const double*> cols(k);
    for (std::size_t j = 0; j < k; ++j) cols[j] = near_one(given[j], n, rescaled[j]);
    std::vector<double> means(k);
    t.C.resize(k * k);
    centred_cross_products(cols.data(), n, k, means.data(), t.C.data());
    clear_constant_columns(cols.data(), n, k, t.C.data());
    return t;
}

std::vector<double> centred_inflation(const std::vector<double>& C, std::size_t k,
                                      const std::vector<std::size_t>& active) {
    const UnitGram u = unit_gram(C, k, active);
    const UnitGramInverse inv = unit_gram_inverse(u.A, u.columns.size());
    std::vector<double> by_column(k, kNaN);  // no spread: no factor
    for (std::size_t a = 0; a < u.columns.size(); ++a) by_column[u.columns[a]] = inv.exact[a] ? kInf : inv.diagonal[a];
    std::vector<double> out;
    out.reserve(active.size());
    for (std::size_t j : active) out.push_back(by_column[j]);
    return out;
}

std::size_t largest_factor(const std::vector<double>& factors) {
    const std::size_t none = factors.size();
    double largest = kNaN;
    for (double f : factors)
        if (!std::isnan(f) && !(f <= largest)) largest = f;
    if (std::isnan(largest)) return none;
    const double tied = largest * (1.0 - kFactorTie);  // factors are 1 or more; infinity ties only with infinity
    for (std::size_t i = 0; i < factors.size(); ++i)
        if (factors[i] >= tied) return i;
    return none;
}

}  // namespace kernels
