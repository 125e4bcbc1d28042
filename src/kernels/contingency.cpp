#include "kernels/contingency.hpp"

#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kernels {

namespace {

// Tables of at most this many cells are formed and summed cell by cell in
// row-major order, as scipy sums them.
constexpr std::size_t kDenseCells = std::size_t{1} << 22;

// The categories of a code column that have rows (both codes present), in
// code order: `index[c]` is the kept position of code c, `code[k]` the code
// at kept position k.
struct Kept {
    std::vector<double> total;  // rows per kept category
    std::vector<std::size_t> index;
    std::vector<std::size_t> code;
};

template <class Count>
Kept kept_categories(const std::vector<Count>& count) {
    Kept k;
    k.index.assign(count.size(), 0);
    for (std::size_t c = 0; c < count.size(); ++c) {
        if (count[c] > 0) {
            k.index[c] = k.total.size();
            k.total.push_back(static_cast<double>(count[c]));
            k.code.push_back(c);
        }
    }
    return k;
}

// The sum over the cells of the kept categories, in row-major order, of
// (observed - expected)^2 / expected, each |observed - expected| first reduced
// by at most 0.5 towards 0 with `correct`.
template <class Observed>
double cell_statistic(const Kept& ra, const Kept& cb, double total, bool correct, Observed observed) {
    const std::size_t rows = ra.total.size(), cols = cb.total.size();
    double stat = 0.0;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const double expected = ra.total[r] * cb.total[c] / total;
            double diff = observed(r, c) - expected;
            if (correct) {
                const double shrink = std::min(0.5, std::fabs(diff));
                diff = diff > 0 ? diff - shrink : diff + shrink;
            }
            stat += diff * diff / expected;
        }
    return stat;
}

double dense_statistic(const std::int64_t* a, const std::int64_t* b, std::size_t n, const Kept& ra,
                       const Kept& cb, double total, bool correct) {
    const std::size_t rows = ra.total.size(), cols = cb.total.size();
    std::vector<double> table(rows * cols, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] < 0 || b[i] < 0) continue;
        table[ra.index[static_cast<std::size_t>(a[i])] * cols + cb.index[static_cast<std::size_t>(b[i])]] += 1.0;
    }
    return cell_statistic(ra, cb, total, correct,
                          [&](std::size_t r, std::size_t c) { return table[r * cols + c]; });
}

double sparse_statistic(const std::int64_t* a, const std::int64_t* b, std::size_t n, const Kept& ra,
                        const Kept& cb, double total) {
    const std::uint64_t cols = cb.index.size();
    std::vector<std::uint64_t> cells;
    cells.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] >= 0 && b[i] >= 0) cells.push_back(static_cast<std::uint64_t>(a[i]) * cols + static_cast<std::uint64_t>(b[i]));
    std::sort(cells.begin(), cells.end());
    double sum = 0.0;
    for (std::size_t i = 0; i < cells.size();) {
        std::size_t j = i + 1;
        while (j < cells.size() && cells[j] == cells[i]) ++j;
        const double observed = static_cast<double>(j - i);
        const double expected =
            ra.total[ra.index[cells[i] / cols]] * cb.total[cb.index[cells[i] % cols]] / total;
        sum += observed * observed / expected;
        i = j;
    }
    return sum - total;
}

// The rows, columns and degrees of freedom of the table of the categories
// kept on each side; no degrees of freedom when either side kept fewer than two.
Chi2 table_shape(const Kept& ra, const Kept& cb) {
    Chi2 out;
    out.rows = ra.total.size();
    out.cols = cb.total.size();
    if (out.rows != 0 && out.cols != 0) out.dof = (out.rows - 1) * (out.cols - 1);
    return out;
}

}  // namespace

Chi2 chi2_independence(const std::int64_t* a, const std::int64_t* b, std::size_t n, bool yates) {
    std::int64_t max_a = -1, max_b = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] < 0 || b[i] < 0) continue;
        max_a = std::max(max_a, a[i]);
        max_b = std::max(max_b, b[i]);
    }
    std::vector<double> count_a(static_cast<std::size_t>(max_a + 1), 0.0), count_b(static_cast<std::size_t>(max_b + 1), 0.0);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] < 0 || b[i] < 0) continue;
        count_a[static_cast<std::size_t>(a[i])] += 1.0;
        count_b[static_cast<std::size_t>(b[i])] += 1.0;
        total += 1.0;
    }
    const Kept ra = kept_categories(count_a), cb = kept_categories(count_b);
    Chi2 out = table_shape(ra, cb);
    if (out.dof == 0) return out;
    const bool dense = out.rows <= kDenseCells / out.cols;
    out.statistic = dense ? dense_statistic(a, b, n, ra, cb, total, yates && out.dof == 1)
                          : sparse_statistic(a, b, n, ra, cb, total);
    return out;
}

bool two_class_chi2(const double* x, const double* y, std::size_t n, double high, double& score) {
    constexpr double kExact = 9007199254740992.0;  // 2**53
    double sum_low = 0.0, sum_high = 0.0;
    std::size_t rows_high = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (!(v >= 0.0) || v >= kExact || v != std::floor(v)) return false;
        if (y[i] == high) {
            sum_high += v;
            ++rows_high;
        } else {
            sum_low += v;
        }
        if (sum_low + sum_high >= kExact) return false;
    }
    const double total = sum_low + sum_high, rows = static_cast<double>(n);
    const double share_low = static_cast<double>(n - rows_high) / rows;
    const double share_high = static_cast<double>(rows_high) / rows;
    const double expected_low = share_low * total, expected_high = share_high * total;
    const double d_low = sum_low - expected_low, d_high = sum_high - expected_high;
    score = d_low * d_low / expected_low + d_high * d_high / expected_high;
    return true;
}

namespace {

// A code column in the narrowest unsigned type that holds its codes and one
// more value, `missing` (its largest code plus one), which stands for every
// negative code.
struct NarrowCodes {
    std::size_t width = 0;  // bytes per code: 1, 2 or 4; 0 when the codes do not fit
    std::size_t missing = 0;
    std::vector<std::uint8_t> u8;
    std::vector<std::uint16_t> u16;
    std::vector<std::uint32_t> u32;
};

template <class T>
void narrow_into(std::vector<T>& out, const std::int64_t* codes, std::size_t n, std::size_t missing) {
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = codes[i] < 0 ? static_cast<T>(missing) : static_cast<T>(codes[i]);
}

NarrowCodes narrow(const std::int64_t* codes, std::size_t n) {
    NarrowCodes out;
    std::int64_t largest = -1;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, codes[i]);
    if (largest >= std::int64_t{0xFFFFFFFE}) return out;
    out.missing = static_cast<std::size_t>(largest + 1);
    if (out.missing <= 0xFF) {
        out.width = 1;
        narrow_into(out.u8, codes, n, out.missing);
    } else if (out.missing <= 0xFFFF) {
        out.width = 2;
        narrow_into(out.u16, codes, n, out.missing);
    } else {
        out.width = 4;
        narrow_into(out.u32, codes, n, out.missing);
    }
    return out;
}

template <class F>
void with_codes(const NarrowCodes& c, F f) {
    if (c.width == 1) f(c.u8.data());
    else if (c.width == 2) f(c.u16.data());
    else f(c.u32.data());
}

// The test of one pair from narrow codes: one pass counts every row into a
// table with a last row and column for the missing codes, whose margins
// (without those) give the categories that have rows.
Chi2 narrow_pair(const NarrowCodes& a, const NarrowCodes& b, std::size_t n, bool yates) {
    const std::size_t rows_all = a.missing + 1, cols_all = b.missing + 1;
    std::vector<std::uint32_t> table(rows_all * cols_all, 0);
    with_codes(a, [&](const auto* ca) {
        with_codes(b, [&](const auto* cb) {
            for (std::size_t i = 0; i < n; ++i) ++table[ca[i] * cols_all + cb[i]];
        });
    });
    std::vector<std::uint64_t> count_a(a.missing, 0), count_b(b.missing, 0);
    std::uint64_t rows_both = 0;
    for (std::size_t r = 0; r < a.missing; ++r)
        for (std::size_t c = 0; c < b.missing; ++c) {
            const std::uint32_t k = table[r * cols_all + c];
            count_a[r] += k;
            count_b[c] += k;
            rows_both += k;
        }
    const Kept ra = kept_categories(count_a), cb = kept_categories(count_b);
    Chi2 out = table_shape(ra, cb);
    if (out.dof == 0) return out;
    out.statistic = cell_statistic(ra, cb, static_cast<double>(rows_both), yates && out.dof == 1,
                                   [&](std::size_t r, std::size_t c) {
                                       return static_cast<double>(table[ra.code[r] * cols_all + cb.code[c]]);
                                   });
    return out;
}

}  // namespace

std::vector<Chi2> chi2_independence_pairs(const std::vector<const std::int64_t*>& columns, std::size_t n,
                                          bool yates) {
    const std::size_t k = columns.size();
    std::vector<NarrowCodes> narrowed(k);
    if (n < std::numeric_limits<std::uint32_t>::max()) {
        parallel_for(k, [&](std::size_t j) { narrowed[j] = narrow(columns[j], n); });
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) pairs.emplace_back(a, b);
    std::vector<Chi2> out(pairs.size());
    parallel_for(pairs.size(), [&](std::size_t p) {
        const NarrowCodes &a = narrowed[pairs[p].first], &b = narrowed[pairs[p].second];
        const bool small = a.width != 0 && b.width != 0 && a.missing <= kDenseCells / std::max<std::size_t>(b.missing, 1);
        out[p] = small ? narrow_pair(a, b, n, yates)
                       : chi2_independence(columns[pairs[p].first], columns[pairs[p].second], n, yates);
    });
    return out;
}

namespace {

// P(a, x) by its series, for x < a + 1.
double gamma_p_series(double a, double x) {
    double sum = 1.0 / a, term = sum, ap = a;
    for (int i = 0; i < 10000; ++i) {
        ap += 1.0;
        term *= x / ap;
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * 1e-17) break;
    }
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x) by its continued fraction (modified Lentz), for x >= a + 1.
double gamma_q_fraction(double a, double x) {
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-17) break;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

}  // namespace

double gamma_q(double a, double x) {
    if (std::isnan(a) || std::isnan(x) || a <= 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x <= 0.0) return 1.0;
    if (std::isinf(x)) return 0.0;
    if (x < a + 1.0) return 1.0 - gamma_p_series(a, x);
    return gamma_q_fraction(a, x);
}

double chi2_sf(double x, double dof) { return gamma_q(0.5 * dof, 0.5 * x); }

double chi2_p_value(const Chi2& test) {
    return test.dof == 0 ? 1.0 : chi2_sf(test.statistic, static_cast<double>(test.dof));
}

}  // namespace kernels
