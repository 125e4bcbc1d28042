#include "kernels/knn_mutual_info.hpp"

#include "kernels/buffer_checks.hpp"
#include "kernels/correlation.hpp"
#include "kernels/math_functions.hpp"
#include "kernels/sorting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace kernels {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The largest magnitude a perturbed sample keeps (jitter_size).
constexpr double kLargestKept = 0x1p1020;

// A value with the row it came from.
struct ValueRow {
    double value;
    std::uint32_t row;
};

// psi at whole numbers 1 .. size, computed when first asked for; those above
// the first 65536 (rare counts) each time.
class DigammaTable {
   public:
    explicit DigammaTable(std::size_t size)
        : values_(std::min<std::size_t>(size, std::size_t{1} << 16) + 1, std::numeric_limits<double>::quiet_NaN()) {}
    double operator()(std::size_t m) {
        if (m >= values_.size()) return digamma(static_cast<double>(m));
        double& v = values_[m];
        if (std::isnan(v)) v = digamma(static_cast<double>(m));
        return v;
    }

   private:
    std::vector<double> values_;
};

// The first position in [from, to) where `before` turns false, for a
// predicate true on a prefix of the range, searched outwards from `near`
// (which lies in the range): steps that double until they pass the turn, then
// bisection inside the last step. Cheap when the turn lies close to `near`.
template <class Before>
std::size_t turn_near(std::size_t from, std::size_t to, std::size_t near, Before before) {
    std::size_t lo, hi;  // before(lo - 1) holds (or lo == from), before(hi) fails (or hi == to)
    if (near < to && before(near)) {
        lo = near + 1;
        std::size_t step = 1;
        for (;;) {
            hi = to - lo > step ? lo + step : to;
            if (hi == to || !before(hi)) break;
            lo = hi + 1;
            step *= 2;
        }
    } else {
        hi = near;
        std::size_t step = 1;
        for (;;) {
            lo = hi - from > step ? hi - step : from;
            if (lo == from || before(lo - 1)) break;
            hi = lo - 1;
            step *= 2;
        }
        // before(lo - 1) holds: the turn lies in [lo, hi]
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (before(mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Rows of `sorted` within `radius` of sorted[at] (|s - v| <= radius, the row
// itself counted), found outwards from `at` by the very comparison a direct
// count would make.
double value_of(double v) { return v; }
double value_of(const ValueRow& v) { return v.value; }

template <class Sorted>
std::size_t count_around(const std::vector<Sorted>& sorted, std::size_t at, double radius) {
    const double v = value_of(sorted[at]);
    const std::size_t lo = turn_near(0, at, at, [&](std::size_t j) {
        const double s = value_of(sorted[j]);
        return s < v && v - s > radius;
    });
    const std::size_t hi = turn_near(at, sorted.size(), at, [&](std::size_t j) {
        const double s = value_of(sorted[j]);
        return s <= v || s - v <= radius;
    });
    return hi - lo;
}

// A 2-d tree over points for k-nearest-neighbour distances under the max-norm.
class PlaneTree {
   public:
    PlaneTree(const double* x, const double* y, std::size_t n) : order_(n) {
        std::iota(order_.begin(), order_.end(), std::uint32_t{0});
        x_ = x;
        y_ = y;
        nodes_.reserve(2 * n / kLeaf + 2);
        build(0, n);
    }

    // The point at position t of the tree's order, in which neighbours in
    // the plane lie close together.
    std::size_t point(std::size_t t) const { return order_[t]; }

    // The leaves, in the order of the positions they hold, and the positions
    // [first, second) of one.
    const std::vector<std::int32_t>& leaves() const { return leaves_; }
    std::pair<std::size_t, std::size_t> positions(std::int32_t leaf) const {
        const Node& node = nodes_[static_cast<std::size_t>(leaf)];
        return {node.begin, node.end};
    }

    // Distance from the point at position t of the tree's order (held by the
    // leaf `own`) to its k-th nearest other point. The search starts in its
    // own leaf and climbs: at each level the sibling subtree is searched, and
    // the climb ends once the square of half-width r (the k-th distance so
    // far) around the point lies inside the node's box. Every point outside
    // a node lies beyond one of the splits that bound it, so no farther up
    // is closer than r.
    double kth_distance_at(std::size_t t, std::int32_t own, std::size_t k, std::vector<double>& best,
                           std::vector<std::uint32_t>& stack) const {
        const double qx = x_[order_[t]], qy = y_[order_[t]];
        best.assign(k, kInf);
        scan(nodes_[static_cast<std::size_t>(own)], t, qx, qy, k, best);
        std::int32_t node = own;
        while (node != 0) {
            const double r = best[k - 1];
            const Node& here = nodes_[static_cast<std::size_t>(node)];
            if (qx - r >= here.xlo && qx + r <= here.xhi && qy - r >= here.ylo && qy + r <= here.yhi) break;
            const std::int32_t parent = here.parent;
            const Node& up = nodes_[static_cast<std::size_t>(parent)];
            search(up.left == node ? up.right : up.left, t, qx, qy, k, best, stack);
            node = parent;
        }
        return best[k - 1];
    }

   private:
    static constexpr std::size_t kLeaf = 64;

    struct Node {
        double xlo, xhi, ylo, yhi;
        std::uint32_t begin, end;
        std::int32_t left = -1, right = -1, parent = -1;
    };

    // The distances from (qx, qy) to the points of a leaf, but the one at
    // position t, merged into the k smallest so far.
    void scan(const Node& leaf, std::size_t t, double qx, double qy, std::size_t k,
              std::vector<double>& best) const {
        for (std::uint32_t i = leaf.begin; i < leaf.end; ++i) {
            if (i == t) continue;
            const double d = std::max(std::fabs(x_[order_[i]] - qx), std::fabs(y_[order_[i]] - qy));
            if (d < best[k - 1]) {
                std::size_t pos = k - 1;
                while (pos > 0 && best[pos - 1] > d) {
                    best[pos] = best[pos - 1];
                    --pos;
                }
                best[pos] = d;
            }
        }
    }

    // Merges the points of the subtree at `root` into the k smallest distances.
    void search(std::int32_t root, std::size_t t, double qx, double qy, std::size_t k,
                std::vector<double>& best, std::vector<std::uint32_t>& stack) const {
        stack.clear();
        stack.push_back(static_cast<std::uint32_t>(root));
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (min_distance(node, qx, qy) > best[k - 1]) continue;
            if (node.left < 0) {
                scan(node, t, qx, qy, k, best);
                continue;
            }
            const Node& l = nodes_[static_cast<std::size_t>(node.left)];
            const Node& r = nodes_[static_cast<std::size_t>(node.right)];
            // Nearer child last, so that it is searched first.
            if (min_distance(l, qx, qy) <= min_distance(r, qx, qy)) {
                stack.push_back(static_cast<std::uint32_t>(node.right));
                stack.push_back(static_cast<std::uint32_t>(node.left));
            } else {
                stack.push_back(static_cast<std::uint32_t>(node.left));
                stack.push_back(static_cast<std::uint32_t>(node.right));
            }
        }
    }

    static double min_distance(const Node& b, double qx, double qy) {
        const double dx = std::max({b.xlo - qx, qx - b.xhi, 0.0});
        const double dy = std::max({b.ylo - qy, qy - b.yhi, 0.0});
        return std::max(dx, dy);
    }

    std::int32_t build(std::size_t begin, std::size_t end) {
        Node node;
        node.begin = static_cast<std::uint32_t>(begin);
        node.end = static_cast<std::uint32_t>(end);
        node.xlo = node.ylo = kInf;
        node.xhi = node.yhi = -kInf;
        for (std::size_t i = begin; i < end; ++i) {
            const double px = x_[order_[i]], py = y_[order_[i]];
            node.xlo = std::min(node.xlo, px);
            node.xhi = std::max(node.xhi, px);
            node.ylo = std::min(node.ylo, py);
            node.yhi = std::max(node.yhi, py);
        }
        const std::int32_t id = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back(node);
        if (end - begin <= kLeaf) {
            leaves_.push_back(id);
            return id;
        }
        const bool by_x = node.xhi - node.xlo >= node.yhi - node.ylo;
        const double* coord = by_x ? x_ : y_;
        const std::size_t mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                         [coord](std::uint32_t a, std::uint32_t b) { return coord[a] < coord[b]; });
        const std::int32_t left = build(begin, mid);
        const std::int32_t right = build(mid, end);
        nodes_[left].parent = nodes_[right].parent = id;
        nodes_[id].left = left;
        nodes_[id].right = right;
        return id;
    }

    const double* x_;
    const double* y_;
    std::vector<std::uint32_t> order_;
    std::vector<Node> nodes_;
    std::vector<std::int32_t> leaves_;  // in the order of their positions
};

}  // namespace

SortedSample sorted_sample(const double* v, std::size_t n) {
    // Sorted in place: rows of equal values may come in any order, since a
    // count around any of them is the same.
    std::vector<ValueRow> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {v[i], static_cast<std::uint32_t>(i)};
    std::sort(items.begin(), items.end(), [](const ValueRow& a, const ValueRow& b) { return a.value < b.value; });
    SortedSample out;
    out.values.resize(n);
    out.place.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        out.values[r] = items[r].value;
        out.place[items[r].row] = static_cast<std::uint32_t>(r);
    }
    return out;
}

double mi_continuous(const double* x, const double* y, const SortedSample& y_sorted, std::size_t n,
                     std::size_t k) {
    if (n <= k) return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs(x, x + n);
    std::sort(xs.begin(), xs.end());
    PlaneTree tree(x, y, n);
    DigammaTable psi(n + 1);
    std::vector<double> best;
    std::vector<std::uint32_t> stack;
    // Rows are visited leaf by leaf in the tree's order, so that consecutive
    // searches go through the same parts of the tree and of the sorted
    // samples; the terms are added in row order afterwards.
    // Each row's place among the sorted x is found outwards from the last
    // one's: rows of one leaf lie close together in x as well.
    std::vector<std::uint32_t> nx(n), ny(n);
    std::size_t at = 0;
    for (const std::int32_t leaf : tree.leaves()) {
        const auto [first, last] = tree.positions(leaf);
        for (std::size_t t = first; t < last; ++t) {
            const std::size_t i = tree.point(t);
            const double v = x[i];
            at = turn_near(0, n, std::min(at, n - 1), [&](std::size_t j) { return xs[j] < v; });
            // Strictly closer than r: within the largest double below r.
            const double radius = std::nextafter(tree.kth_distance_at(t, leaf, k, best, stack), 0.0);
            nx[i] = static_cast<std::uint32_t>(count_around(xs, at, radius));
            ny[i] = static_cast<std::uint32_t>(count_around(y_sorted.values, y_sorted.place[i], radius));
        }
    }
    double sum_x = 0.0, sum_y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum_x += psi(nx[i]);
        sum_y += psi(ny[i]);
    }
    const double dn = static_cast<double>(n);
    const double mi = psi(n) + psi(k) - sum_x / dn - sum_y / dn;
    return std::max(0.0, mi);
}

double mi_continuous(const double* x, const double* y, std::size_t n, std::size_t k) {
    return mi_continuous(x, y, sorted_sample(y, n), n, k);
}

double mi_mixed(const double* c, const std::int64_t* labels, std::size_t n_labels, std::size_t n,
                std::size_t k) {
    std::vector<std::size_t> count(n_labels, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[static_cast<std::size_t>(labels[i])];
    // The rows of labels that occur more than once, sorted by value, with
    // each row's place among them.
    std::vector<ValueRow> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (count[static_cast<std::size_t>(labels[i])] >= 2) kept.push_back({c[i], static_cast<std::uint32_t>(i)});
    const std::size_t n_kept = kept.size();
    if (n_kept == 0) return 0.0;
    // Rows of equal values may come in any order: distances and counts
    // around any of them are the same.
    std::sort(kept.begin(), kept.end(), [](const ValueRow& a, const ValueRow& b) { return a.value < b.value; });
    // The places of each label's rows, in value order.
    std::vector<std::size_t> offset(n_labels + 1, 0);
    for (std::size_t l = 0; l < n_labels; ++l) offset[l + 1] = offset[l] + (count[l] < 2 ? 0 : count[l]);
    std::vector<std::uint32_t> by_label(n_kept);
    {
        std::vector<std::size_t> fill(offset.begin(), offset.end() - 1);
        for (std::size_t r = 0; r < n_kept; ++r)
            by_label[fill[static_cast<std::size_t>(labels[kept[r].row])]++] = static_cast<std::uint32_t>(r);
    }
    // For each row, the distance r to its kk-th nearest row of the same label,
    // then the number of kept rows of any label strictly closer than r.
    std::vector<std::uint32_t> within(n, 0);
    for (std::size_t l = 0; l < n_labels; ++l) {
        const std::size_t m = count[l];
        if (m < 2) continue;
        const std::size_t kk = std::min(k, m - 1);
        const std::uint32_t* at = by_label.data() + offset[l];
        auto value = [&](std::size_t p) { return kept[at[p]].value; };
        for (std::size_t p = 0; p < m; ++p) {
            // Merge the neighbours on either side, nearest first, kk times.
            std::size_t left = p, right = p + 1;
            double d = 0.0;
            // kk < m: a side is left at every step. The side taken is one
            // that has a row left, whatever the distances compare as.
            for (std::size_t step = 0; step < kk; ++step) {
                const bool has_left = left > 0, has_right = right < m;
                const double dl = has_left ? std::fabs(value(p) - value(left - 1)) : kInf;
                const double dr = has_right ? std::fabs(value(right) - value(p)) : kInf;
                if (has_left && (!has_right || dl <= dr)) {
                    d = dl;
                    --left;
                } else {
                    d = dr;
                    ++right;
                }
            }
            within[kept[at[p]].row] = static_cast<std::uint32_t>(count_around(kept, at[p], std::nextafter(d, 0.0)));
        }
    }
    DigammaTable psi(n_kept + 1);
    double sum_k = 0.0, sum_label = 0.0, sum_m = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t m = count[static_cast<std::size_t>(labels[i])];
        if (m < 2) continue;
        sum_k += psi(std::min(k, m - 1));
        sum_label += psi(m);
        sum_m += psi(within[i]);
    }
    const double dk = static_cast<double>(n_kept);
    const double mi = psi(n_kept) + sum_k / dk - sum_label / dk - sum_m / dk;
    return std::max(0.0, mi);
}

void jitter(double* x, std::size_t n, bool scale, double unit_below, const double* draws,
            std::size_t stride, double noise) {
    const double size = jitter_size(x, n, scale, unit_below, noise);
    for (std::size_t i = 0; i < n; ++i) x[i] += size * draws[i * stride];
}

namespace {

// The exponent of the power of two that brings `largest` near 1, 0 while it
// lies within 2**-100 .. 2**100 (correlation.hpp's far_scale_of): sums of
// such values and squares of their differences neither overflow nor vanish,
// and scaling by it is exact, so results on values that need no scaling are
// those of the values as they are.
int far_exponent(double largest) { return std::ilogb(far_scale_of(largest)); }

// Divides the values by their population standard deviation (about their
// mean) unless that is below `unit_below`. The mean and the deviations are
// taken of the values scaled by powers of two, so that values of any size
// give their deviation, which never overflows: the values lie within the
// double range, and so does their deviation.
void divide_by_deviation(double* x, std::size_t n, double unit_below) {
    const double dn = static_cast<double>(n);
    const int e_values = far_exponent(largest_magnitude(x, n));
    const double t = std::ldexp(1.0, e_values);
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += x[i] * t;
    mean /= dn;
    double widest = 0.0;
    for (std::size_t i = 0; i < n; ++i) widest = std::max(widest, std::fabs(x[i] * t - mean));
    const int e_deviations = far_exponent(widest);
    const double u = std::ldexp(1.0, e_deviations);
    double ss = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = (x[i] * t - mean) * u;
        ss += d * d;
    }
    const double scaled = std::sqrt(ss / dn);  // the deviation times t * u
    if (!(std::ldexp(scaled, -(e_values + e_deviations)) >= unit_below)) return;
    // x / deviation, as x t u / scaled. No quotient overflows: values that
    // differ differ by a unit in the last place of the largest at least, so
    // a deviation that is not below every unit is at least about 2**-54 of
    // the largest magnitude over sqrt(n).
    for (std::size_t i = 0; i < n; ++i) x[i] = x[i] * t * u / scaled;
}

}  // namespace

double jitter_size(double* x, std::size_t n, bool scale, double unit_below, double noise) {
    if (n == 0) return noise;
    if (scale) divide_by_deviation(x, n, unit_below);
    // Values beyond kLargestKept are brought within it by a power of two:
    // values moved by the perturbation, and the distances between any two of
    // them, then stay finite. The estimates do not change: the mean |x| of
    // such values is far above 1, so the perturbation scales with them, and
    // the estimates depend only on how distances compare.
    double largest = largest_magnitude(x, n);
    if (largest > kLargestKept) {
        int e = 0;
        std::frexp(largest / kLargestKept, &e);
        const double down = std::ldexp(1.0, -e);
        for (std::size_t i = 0; i < n; ++i) x[i] *= down;
        largest *= down;
    }
    const double t = std::ldexp(1.0, far_exponent(largest));
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) total += std::fabs(x[i]) * t;
    return noise * std::max(1.0, total / static_cast<double>(n) / t);
}

}  // namespace kernels
