#include "kernels/knn_mutual_info.hpp"

#include "kernels/math_functions.hpp"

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

// Rows of `sorted` within `radius` of v (|s - v| <= radius, v itself counted).
// |s - v| grows monotonically as s moves away from v, so both ends are found by
// bisection on the very comparison a direct count would make.
std::size_t count_within(const std::vector<double>& sorted, double v, double radius) {
    auto lo = std::partition_point(sorted.begin(), sorted.end(),
                                   [&](double s) { return s < v && v - s > radius; });
    auto hi = std::partition_point(lo, sorted.end(),
                                   [&](double s) { return s <= v || s - v <= radius; });
    return static_cast<std::size_t>(hi - lo);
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
        px_.resize(n);
        py_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            px_[i] = x[order_[i]];
            py_[i] = y[order_[i]];
        }
    }

    // Distance from point `self` to its k-th nearest other point.
    double kth_distance(std::size_t self, std::size_t k, std::vector<double>& best,
                        std::vector<std::uint32_t>& stack) const {
        const double qx = x_[self], qy = y_[self];
        best.assign(k, kInf);
        stack.clear();
        stack.push_back(0);
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (min_distance(node, qx, qy) > best[k - 1]) continue;
            if (node.left < 0) {
                for (std::uint32_t i = node.begin; i < node.end; ++i) {
                    if (order_[i] == self) continue;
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
        if (end - begin <= kLeaf) return id;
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
};

}  // namespace

double mi_continuous(const double* x, const double* y, std::size_t n, std::size_t k) {
    if (n <= k) return std::numeric_limits<double>::quiet_NaN();
    PlaneTree tree(x, y, n);
    std::vector<double> xs(x, x + n), ys(y, y + n);
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    DigammaTable psi(n + 1);
    std::vector<double> best;
    std::vector<std::uint32_t> stack;
    double sum_x = 0.0, sum_y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Strictly closer than r: within the largest double below r.
        const double radius = std::nextafter(tree.kth_distance(i, k, best, stack), 0.0);
        const std::size_t nx = count_within(xs, x[i], radius);  // the row itself included
        const std::size_t ny = count_within(ys, y[i], radius);
        sum_x += psi(nx);
        sum_y += psi(ny);
    }
    const double dn = static_cast<double>(n);
    const double mi = psi(n) + psi(k) - sum_x / dn - sum_y / dn;
    return std::max(0.0, mi);
}

double mi_mixed(const double* c, const std::int64_t* labels, std::size_t n_labels, std::size_t n,
                std::size_t k) {
    // Values of each label, sorted, with each row's place among them.
    std::vector<std::size_t> count(n_labels, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[static_cast<std::size_t>(labels[i])];
    std::vector<std::size_t> offset(n_labels + 1, 0);
    for (std::size_t l = 0; l < n_labels; ++l) offset[l + 1] = offset[l] + count[l];
    std::vector<std::uint32_t> by_label(n);
    {
        std::vector<std::size_t> fill(offset.begin(), offset.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            by_label[fill[static_cast<std::size_t>(labels[i])]++] = static_cast<std::uint32_t>(i);
    }
    std::vector<double> radius(n, 0.0), kept_values;
    kept_values.reserve(n);
    std::vector<double> vals;
    for (std::size_t l = 0; l < n_labels; ++l) {
        const std::size_t m = count[l];
        if (m < 2) continue;
        const std::size_t kk = std::min(k, m - 1);
        auto first = by_label.begin() + static_cast<std::ptrdiff_t>(offset[l]);
        auto last = by_label.begin() + static_cast<std::ptrdiff_t>(offset[l + 1]);
        std::sort(first, last, [c](std::uint32_t a, std::uint32_t b) { return c[a] < c[b]; });
        vals.resize(m);
        for (std::size_t p = 0; p < m; ++p) vals[p] = c[first[static_cast<std::ptrdiff_t>(p)]];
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
            radius[first[static_cast<std::ptrdiff_t>(p)]] = d;
            kept_values.push_back(vals[p]);
        }
    }
    const std::size_t kept = kept_values.size();
    if (kept == 0) return 0.0;
    std::sort(kept_values.begin(), kept_values.end());
    DigammaTable psi(kept + 1);
    double sum_k = 0.0, sum_label = 0.0, sum_m = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t m = count[static_cast<std::size_t>(labels[i])];
        if (m < 2) continue;
        const std::size_t kk = std::min(k, m - 1);
        const std::size_t within =
            count_within(kept_values, c[i], std::nextafter(radius[i], 0.0));
        sum_k += psi(kk);
        sum_label += psi(m);
        sum_m += psi(within);
    }
    const double dk = static_cast<double>(kept);
    const double mi = psi(kept) + sum_k / dk - sum_label / dk - sum_m / dk;
    return std::max(0.0, mi);
}

void jitter(double* x, std::size_t n, bool scale, double unit_below, const double* draws,
            std::size_t stride, double noise) {
    if (scale) {
        double mean = 0.0;
        for (std::size_t i = 0; i < n; ++i) mean += x[i];
        mean /= static_cast<double>(n);
        double ss = 0.0;
        for (std::size_t i = 0; i < n; ++i) ss += (x[i] - mean) * (x[i] - mean);
        double s = std::sqrt(ss / static_cast<double>(n));
        if (s < unit_below) s = 1.0;
        for (std::size_t i = 0; i < n; ++i) x[i] /= s;
    }
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) total += std::fabs(x[i]);
    const double size = noise * std::max(1.0, total / static_cast<double>(n));
    for (std::size_t i = 0; i < n; ++i) x[i] += size * draws[i * stride];
}

}  // namespace kernels
