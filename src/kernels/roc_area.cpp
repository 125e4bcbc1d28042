#include "kernels/roc_area.hpp"

#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kernels {

namespace {

using Wide = unsigned __int128;

// Rows per piece of the passes over the input.
constexpr std::size_t kPiece = std::size_t{1} << 17;
// First split: about this many samples a bucket, at most kTopBuckets buckets.
constexpr std::size_t kPerTopBucket = 512;
constexpr std::size_t kTopBuckets = 4096;
// Later splits: about four samples a bucket; runs this short are sorted by insertion.
constexpr std::size_t kPerBucket = 4;
constexpr std::size_t kMaxSplit = std::size_t{1} << 16;
constexpr std::size_t kSmall = 16;
// Nesting beyond which a bucket is sorted rather than split again (values
// crowded into a range that splitting cannot separate).
constexpr int kMaxDepth = 8;
// Top buckets per task of the per-bucket pass.
constexpr std::size_t kBucketTask = 16;

template <class S>
struct Item {
    S key;
    bool positive;
};

// Samples of one score range: their classes, and the (positive, negative)
// pairs within it counted twice, a positive above a negative as 2 and a tie as 1.
struct Sum {
    std::size_t positives = 0, negatives = 0;
    Wide twice_pairs = 0;
};

// Adds the sums of a range that lies wholly below every range added before.
void add_below(Sum& total, const Sum& lower) {
    total.twice_pairs += lower.twice_pairs + static_cast<Wide>(lower.negatives) * (2 * total.positives);
    total.positives += lower.positives;
    total.negatives += lower.negatives;
}

// The bucket of a value: its place between lo and hi scaled to [0, buckets).
// Halving before subtracting keeps the difference finite for any two doubles;
// every step is monotone, so a larger value never lands in a lower bucket and
// equal values share one.
struct Placement {
    double lo_half = 0, scale = 0;
    std::size_t last = 0;
    Placement(double lo, double hi, std::size_t buckets) {
        lo_half = lo * 0.5;
        const double range = hi * 0.5 - lo_half;
        scale = static_cast<double>(buckets) / range;
        last = buckets - 1;
        if (!(range > 0) || !std::isfinite(scale)) {  // too narrow to split: one bucket
            scale = 0;
            last = 0;
        }
    }
    std::size_t buckets() const { return last + 1; }
    std::size_t operator()(double v) const {
        const double t = (v * 0.5 - lo_half) * scale;
        return t >= static_cast<double>(last) ? last : static_cast<std::size_t>(t);
    }
};

// Groups of equal scores of sorted items, from the highest down.
template <class S>
Sum walk_sorted(const Item<S>* a, std::size_t n) {
    Sum out;
    std::size_t end = n;
    while (end > 0) {
        const S key = a[end - 1].key;
        std::size_t positives = 0, begin = end;
        do {
            --begin;
            positives += a[begin].positive;
        } while (begin > 0 && a[begin - 1].key == key);
        Sum group;
        group.positives = positives;
        group.negatives = (end - begin) - positives;
        group.twice_pairs = static_cast<Wide>(group.negatives) * positives;
        add_below(out, group);
        end = begin;
    }
    return out;
}

template <class S>
void insertion_sort(Item<S>* a, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        if (!(a[i].key < a[i - 1].key)) continue;
        const Item<S> x = a[i];
        std::size_t j = i;
        for (; j > 0 && x.key < a[j - 1].key; --j) a[j] = a[j - 1];
        a[j] = x;
    }
}

// Orders n items by score; `spare` holds n more. The items go to about n / 4
// buckets by value, the few crowded buckets are ordered the same way, and one
// insertion pass then orders the whole, where no item is far from its place.
// lo and hi are the smallest and the largest score among them.
template <class S>
void bucket_sort(Item<S>* a, std::size_t n, Item<S>* spare, int depth, S lo, S hi) {
    if (n <= kSmall) return insertion_sort(a, n);
    if (lo == hi) return;
    const Placement place(static_cast<double>(lo), static_cast<double>(hi), std::min(n / kPerBucket, kMaxSplit));
    const std::size_t buckets = place.buckets();
    std::vector<std::size_t> first(buckets + 1, 0);
    if (buckets > 1 && depth < kMaxDepth) {
        for (std::size_t i = 0; i < n; ++i) ++first[place(static_cast<double>(a[i].key)) + 1];
    }
    if (buckets == 1 || depth >= kMaxDepth || *std::max_element(first.begin(), first.end()) == n) {
        std::sort(a, a + n, [](const Item<S>& x, const Item<S>& y) { return x.key < y.key; });
        return;
    }
    for (std::size_t b = 0; b < buckets; ++b) first[b + 1] += first[b];
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < n; ++i) spare[next[place(static_cast<double>(a[i].key))]++] = a[i];
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t size = first[b + 1] - first[b];
        if (size <= kSmall) continue;
        Item<S>* sub = spare + first[b];
        S sub_lo = sub[0].key, sub_hi = sub[0].key;
        for (std::size_t i = 1; i < size; ++i) {
            sub_lo = sub[i].key < sub_lo ? sub[i].key : sub_lo;
            sub_hi = sub[i].key > sub_hi ? sub[i].key : sub_hi;
        }
        bucket_sort(sub, size, a + first[b], depth + 1, sub_lo, sub_hi);
    }
    insertion_sort(spare, n);
    std::copy(spare, spare + n, a);
}

// One top bucket as seen by one piece of the input.
template <class S>
struct TopStat {
    std::size_t positives = 0, negatives = 0;
    S lo = std::numeric_limits<S>::max(), hi = std::numeric_limits<S>::lowest();
};

// The first pass's view of one piece: the extent of the scores and the labels.
template <class S>
struct FirstLook {
    TopStat<S> extent;
    LabelTally labels;
    bool finite = true;
};

// Without branches: the labels of a sample arrive in no order.
template <class L>
void tally(LabelTally& t, L v) {
    const bool zero = v == L(0), one = v == L(1);
    bool minus_one = false;
    if constexpr (std::is_signed_v<L> || std::is_floating_point_v<L>) minus_one = v == L(-1);
    t.zero += zero;
    t.one += one;
    t.minus_one += minus_one;
    t.other += !(zero || one || minus_one);
}

template <class S>
void merge_stat(TopStat<S>& into, const TopStat<S>& x) {
    if (x.positives + x.negatives == 0) return;
    if (into.positives + into.negatives == 0) {
        into = x;
        return;
    }
    into.positives += x.positives;
    into.negatives += x.negatives;
    into.lo = std::min(into.lo, x.lo);
    into.hi = std::max(into.hi, x.hi);
}

}  // namespace

template <class S, class L>
RocArea roc_area(const S* score, const L* label, std::size_t n) {
    RocArea out;
    out.area = std::numeric_limits<double>::quiet_NaN();
    if (n == 0) return out;

    // Smallest and largest score, the labels, and whether every score is finite.
    TopStat<S> all;
    for (const auto& x : map_pieces<FirstLook<S>>(n, kPiece, [&](std::size_t b, std::size_t e) {
             FirstLook<S> look;
             TopStat<S>& t = look.extent;
             t.lo = t.hi = score[b];
             [[maybe_unused]] S finite_check = 0;
             for (std::size_t i = b; i < e; ++i) {
                 const S v = score[i];
                 t.lo = v < t.lo ? v : t.lo;
                 t.hi = v > t.hi ? v : t.hi;
                 if constexpr (std::is_floating_point_v<S>) finite_check += v * 0;  // NaN for NaN and infinities
                 tally(look.labels, label[i]);
             }
             if constexpr (std::is_floating_point_v<S>) look.finite = finite_check == 0;
             t.positives = look.labels.one;
             t.negatives = (e - b) - t.positives;
             return look;
         })) {
        merge_stat(all, x.extent);
        out.labels.zero += x.labels.zero;
        out.labels.one += x.labels.one;
        out.labels.minus_one += x.labels.minus_one;
        out.labels.other += x.labels.other;
        out.finite_scores &= x.finite;
    }
    if (!out.finite_scores || out.labels.other > 0) return out;
    out.computed = true;
    out.positives = all.positives;
    out.negatives = all.negatives;
    if (out.positives == 0 || out.negatives == 0) return out;
    if (all.lo == all.hi) {  // one score for every sample: the diagonal
        out.area = 0.5;
        return out;
    }

    // Top buckets by value, seen piece by piece: a bucket of one class or of
    // one score needs no ordering, the others are gathered and ordered.
    const Placement place(static_cast<double>(all.lo), static_cast<double>(all.hi),
                          std::clamp<std::size_t>(n / kPerTopBucket, 1, kTopBuckets));
    const std::size_t buckets = place.buckets(), pieces = piece_count(n, kPiece);
    std::vector<TopStat<S>> stats(pieces * buckets);
    parallel_for(pieces, [&](std::size_t p) {
        TopStat<S>* st = stats.data() + p * buckets;
        const std::size_t end = std::min(n, (p + 1) * kPiece);
        for (std::size_t i = p * kPiece; i < end; ++i) {
            const S v = score[i];
            TopStat<S>& t = st[place(static_cast<double>(v))];
            t.lo = v < t.lo ? v : t.lo;
            t.hi = v > t.hi ? v : t.hi;
            const bool is_positive = label[i] == L(1);
            t.positives += is_positive;
            t.negatives += !is_positive;
        }
    });
    std::vector<TopStat<S>> bucket(buckets);
    std::vector<char> gather(buckets, 0);
    std::vector<std::size_t> first(buckets + 1, 0);
    for (std::size_t b = 0; b < buckets; ++b) {
        for (std::size_t p = 0; p < pieces; ++p) merge_stat(bucket[b], stats[p * buckets + b]);
        const TopStat<S>& t = bucket[b];
        gather[b] = t.positives > 0 && t.negatives > 0 && t.lo != t.hi;
        first[b + 1] = first[b];
        if (!gather[b]) continue;
        for (std::size_t p = 0; p < pieces; ++p) {  // from here on: piece p's first slot in bucket b
            TopStat<S>& s = stats[p * buckets + b];
            const std::size_t count = s.positives + s.negatives;
            s.positives = first[b + 1];
            first[b + 1] += count;
        }
    }

    std::vector<Sum> sums(buckets);
    const std::size_t gathered = first[buckets];
    if (gathered > 0) {
        std::unique_ptr<Item<S>[]> items(new Item<S>[gathered]);
        parallel_for(pieces, [&](std::size_t p) {
            TopStat<S>* st = stats.data() + p * buckets;
            const std::size_t end = std::min(n, (p + 1) * kPiece);
            for (std::size_t i = p * kPiece; i < end; ++i) {
                const std::size_t b = place(static_cast<double>(score[i]));
                if (gather[b]) items[st[b].positives++] = Item<S>{score[i], label[i] == L(1)};
            }
        });
        parallel_for(piece_count(buckets, kBucketTask), [&](std::size_t task) {
            std::vector<Item<S>> spare;
            const std::size_t end = std::min(buckets, (task + 1) * kBucketTask);
            for (std::size_t b = task * kBucketTask; b < end; ++b) {
                if (!gather[b]) continue;
                const std::size_t size = first[b + 1] - first[b];
                if (spare.size() < size) spare.resize(size);
                bucket_sort(items.get() + first[b], size, spare.data(), 0, bucket[b].lo, bucket[b].hi);
                sums[b] = walk_sorted(items.get() + first[b], size);
            }
        });
    }

    // The buckets from the highest down.
    Sum total;
    for (std::size_t b = buckets; b-- > 0;) {
        if (!gather[b]) {
            const TopStat<S>& t = bucket[b];
            sums[b].positives = t.positives;
            sums[b].negatives = t.negatives;
            sums[b].twice_pairs = t.lo == t.hi ? static_cast<Wide>(t.positives) * t.negatives : 0;
        }
        add_below(total, sums[b]);
    }
    const Wide twice_all = static_cast<Wide>(out.positives) * out.negatives * 2;
    constexpr Wide kExact = Wide{1} << 53;
    if (twice_all <= kExact) {
        out.area = static_cast<double>(total.twice_pairs) / static_cast<double>(twice_all);
    } else {
        out.area =
            static_cast<double>(static_cast<long double>(total.twice_pairs) / static_cast<long double>(twice_all));
    }
    return out;
}

double trapezoid_area(const double* x, const double* y, std::size_t n) {
    double area = 0;
    for (std::size_t i = 1; i < n; ++i) area += (x[i] - x[i - 1]) * (y[i] + y[i - 1]) / 2.0;
    return area;
}

#define QUORVIA_ROC_AREA(S)                                                                  \
    template RocArea roc_area<S, double>(const S*, const double*, std::size_t);               \
    template RocArea roc_area<S, std::int64_t>(const S*, const std::int64_t*, std::size_t);   \
    template RocArea roc_area<S, std::uint64_t>(const S*, const std::uint64_t*, std::size_t); \
    template RocArea roc_area<S, bool>(const S*, const bool*, std::size_t);
QUORVIA_ROC_AREA(double)
QUORVIA_ROC_AREA(std::int64_t)
QUORVIA_ROC_AREA(std::uint64_t)
#undef QUORVIA_ROC_AREA

}  // namespace kernels
