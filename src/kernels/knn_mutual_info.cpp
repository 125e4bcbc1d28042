#include "kernels/knn_mutual_info.hpp"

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

// psi at whole numbers 1 .. size, computed when first asked for.
class DigammaTable {
   public:
    explicit DigammaTable(std::size_t size) : values_(size + 1, std::numeric_limits<double>::quiet_NaN()) {}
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
std::size_t count_around(const std::vector<double>& sorted, std::size_t at, double radius) {
    const double v = sorted[at];
    const std::size_t lo = turn_near(0, at, at, [&](std::size_t j) {
        return sorted[j] < v && v - sorted[j] > radius;
    });
    const std::size_t hi = turn_near(at, sorted.size(), at, [&](std::size_t j) {
        return sorted[j] <= v || sorted[j] - v <= radius;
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
        leaf_of_.resize(n);
        build(0, n);
        px_.resize(n);
        py_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            px_[i] = x[order_[i]];
            py_[i] = y[order_[i]];
        }
    }

    // The point at position t of the tree's order, in which neighbours in
    // the plane lie close together.
    std::size_t point(std::size_t t) const { return order_[t]; }

    // Distance from the point at position t of the tree's order to its k-th
    // nearest other point. Its own leaf is searched first, so that the walk
    // from the root skips most of the tree at once.
    double kth_distance_at(std::size_t t, std::size_t k, std::vector<double>& best,
                           std::vector<std::uint32_t>& stack) const {
        const double qx = px_[t], qy = py_[t];
        best.assign(k, kInf);
        const std::int32_t own = leaf_of_[t];
        scan(nodes_[static_cast<std::size_t>(own)], t, qx, qy, k, best);
        stack.clear();
        stack.push_back(0);
        while (!stack.empty()) {
            const std::uint32_t id = stack.back();
            const Node& node = nodes_[id];
            stack.pop_back();
            if (min_distance(node, qx, qy) > best[k - 1]) continue;
            if (node.left < 0) {
                if (static_cast<std::int32_t>(id) != own) scan(node, t, qx, qy, k, best);
                continue;
            }
            const Node& l = nodes_[node.left];
            const Node& r = nodes_[node.right];
            // Nearer child last, so that it is searched first.
            if (min_distance(l, qx, qy) <= min_distance(r, qx, qy)) {
                stack.push_back(static_cast<std::uint32_t>(node.right));
                stack.push_back(static_cast<std::uint32_t>(node.left));
            } else {
                stack.push_back(static_cast<std::uint32_t>(node.left));
                stack.push_back(static_cast<std::uint32_t>(node.right));
            }
        }
        return best[k - 1];
    }

   private:
    static constexpr std::size_t kLeaf = 16;

    struct Node {
        double xlo, xhi, ylo, yhi;
        std::uint32_t begin, end;
        std::int32_t left = -1, right = -1;
    };

    // The distances from (qx, qy) to the points of a leaf, but the one at
    // position t, merged into the k smallest so far.
    void scan(const Node& leaf, std::size_t t, double qx, double qy, std::size_t k,
              std::vector<double>& best) const {
        for (std::uint32_t i = leaf.begin; i < leaf.end; ++i) {
            if (i == t) continue;
            const double d = std::max(std::fabs(px_[i] - qx), std::fabs(py_[i] - qy));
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
            for (std::size_t t = begin; t < end; ++t) leaf_of_[t] = id;
            return id;
        }
        const bool by_x = node.xhi - node.xlo >= node.yhi - node.ylo;
        const double* coord = by_x ? x_ : y_;
        const std::size_t mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                         [coord](std::uint32_t a, std::uint32_t b) { return coord[a] < coord[b]; });
        const std::int32_t left = build(begin, mid);
        const std::int32_t right = build(mid, end);
        nodes_[id].left = left;
        nodes_[id].right = right;
        return id;
    }

    const double* x_;
    const double* y_;
    std::vector<std::uint32_t> order_;
    std::vector<double> px_, py_;
    std::vector<Node> nodes_;
    std::vector<std::int32_t> leaf_of_;  // the leaf holding each position
};

}  // namespace

double mi_continuous(const double* x, const double* y, std::size_t n, std::size_t k) {
    if (n <= k) return std::numeric_limits<double>::quiet_NaN();
    PlaneTree tree(x, y, n);
    // Each sample sorted, with each row's place in it.
    auto sorted_with_places = [n](const double* v, std::vector<double>& sorted, std::vector<std::size_t>& place) {
        std::vector<std::size_t> order(n);
        sort_order(v, n, order.data());
        sorted.resize(n);
        place.resize(n);
        for (std::size_t r = 0; r < n; ++r) {
            sorted[r] = v[order[r]];
            place[order[r]] = r;
        }
    };
    std::vector<double> xs, ys;
    std::vector<std::size_t> place_x, place_y;
    sorted_with_places(x, xs, place_x);
    sorted_with_places(y, ys, place_y);
    DigammaTable psi(n + 1);
    std::vector<double> best;
    std::vector<std::uint32_t> stack;
    // Rows are visited in the tree's order, so that consecutive searches go
    // through the same parts of the tree and of the sorted samples; the terms
    // are added in row order afterwards.
    std::vector<std::uint32_t> nx(n), ny(n);
    for (std::size_t t = 0; t < n; ++t) {
        const std::size_t i = tree.point(t);
        // Strictly closer than r: within the largest double below r.
        const double radius = std::nextafter(tree.kth_distance_at(t, k, best, stack), 0.0);
        nx[i] = static_cast<std::uint32_t>(count_around(xs, place_x[i], radius));  // the row itself included
        ny[i] = static_cast<std::uint32_t>(count_around(ys, place_y[i], radius));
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

double mi_mixed(const double* c, const std::int64_t* labels, std::size_t n_labels, std::size_t n,
                std::size_t k) {
    std::vector<std::size_t> count(n_labels, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[static_cast<std::size_t>(labels[i])];
    // The rows of labels that occur more than once, sorted by value, with
    // each row's place among them; the rows of each label in that order.
    std::vector<double> kept_values;
    std::vector<std::uint32_t> kept_rows;
    kept_values.reserve(n);
    kept_rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (count[static_cast<std::size_t>(labels[i])] < 2) continue;
        kept_values.push_back(c[i]);
        kept_rows.push_back(static_cast<std::uint32_t>(i));
    }
    const std::size_t kept = kept_values.size();
    if (kept == 0) return 0.0;
    std::vector<std::size_t> order(kept);
    sort_order(kept_values.data(), kept, order.data());
    std::vector<std::size_t> place(n, 0);
    std::vector<std::uint32_t> sorted_rows(kept);
    for (std::size_t r = 0; r < kept; ++r) {
        sorted_rows[r] = kept_rows[order[r]];
        kept_values[r] = c[sorted_rows[r]];
        place[sorted_rows[r]] = r;
    }
    std::vector<std::size_t> offset(n_labels + 1, 0);
    for (std::size_t l = 0; l < n_labels; ++l) offset[l + 1] = offset[l] + (count[l] < 2 ? 0 : count[l]);
    std::vector<std::uint32_t> by_label(kept);
    {
        std::vector<std::size_t> fill(offset.begin(), offset.end() - 1);
        for (std::uint32_t row : sorted_rows) by_label[fill[static_cast<std::size_t>(labels[row])]++] = row;
    }
    // Distance from each row to its kk-th nearest row of the same label.
    std::vector<double> radius(n, 0.0), vals;
    for (std::size_t l = 0; l < n_labels; ++l) {
        const std::size_t m = count[l];
        if (m < 2) continue;
        const std::size_t kk = std::min(k, m - 1);
        const std::uint32_t* first = by_label.data() + offset[l];
        vals.resize(m);
        for (std::size_t p = 0; p < m; ++p) vals[p] = c[first[p]];
        for (std::size_t p = 0; p < m; ++p) {
            // Merge the neighbours on either side, nearest first, kk times.
            std::size_t left = p, right = p + 1;
            double d = 0.0;
            for (std::size_t step = 0; step < kk; ++step) {
                const double dl = left > 0 ? std::fabs(vals[p] - vals[left - 1]) : kInf;
                const double dr = right < m ? std::fabs(vals[right] - vals[p]) : kInf;
                if (dl <= dr) {
                    d = dl;
                    --left;
                } else {
                    d = dr;
                    ++right;
                }
            }
            radius[first[p]] = d;
        }
    }
    DigammaTable psi(kept + 1);
    double sum_k = 0.0, sum_label = 0.0, sum_m = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t m = count[static_cast<std::size_t>(labels[i])];
        if (m < 2) continue;
        const std::size_t kk = std::min(k, m - 1);
        const std::size_t within = count_around(kept_values, place[i], std::nextafter(radius[i], 0.0));
        sum_k += psi(kk);
        sum_label += psi(m);
        sum_m += psi(within);
    }
    const double dk = static_cast<double>(kept);
    const double mi = psi(kept) + sum_k / dk - sum_label / dk - sum_m / dk;
    return std::max(0.0, mi);
}

}  // namespace kernels
