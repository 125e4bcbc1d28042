#include "kernels/sorting.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace kernels {

namespace {

// Below this many values the comparison sorts are as fast.
constexpr std::size_t kRadixFrom = 2048;

constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;

// An unsigned key that orders as the double does: the sign bit set for
// positive values, every bit flipped for negative ones; -0.0 takes 0.0's key.
std::uint64_t key_of(double v) {
    if (v == 0.0) v = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double value_of(std::uint64_t key) {
    const std::uint64_t bits = key >> 63 ? key & ~(std::uint64_t{1} << 63) : ~key;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

unsigned digit(std::uint64_t key, int pass) {
    return static_cast<unsigned>(key >> (pass * kDigitBits)) & (kBuckets - 1);
}

// Least significant digit first; each pass is stable, so items of equal keys
// keep their order. Passes where every key has the same digit are skipped.
template <class Item, class KeyOf>
void radix_sort(Item* items, std::size_t n, KeyOf key) {
    std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
    for (auto& c : counts) c.fill(0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = key(items[i]);
        for (int p = 0; p < kPasses; ++p) ++counts[p][digit(k, p)];
    }
    std::vector<Item> buffer(n);
    Item* from = items;
    Item* to = buffer.data();
    for (int p = 0; p < kPasses; ++p) {
        auto& count = counts[p];
        if (std::find(count.begin(), count.end(), n) != count.end()) continue;
        std::size_t start = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = start;
            start += here;
        }
        for (std::size_t i = 0; i < n; ++i) to[count[digit(key(from[i]), p)]++] = from[i];
        std::swap(from, to);
    }
    if (from != items) std::copy(from, from + n, items);
}

}  // namespace

void sort_values(double* v, std::size_t n) {
    if (n < kRadixFrom) {
        std::sort(v, v + n);
        return;
    }
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = key_of(v[i]);
    radix_sort(keys.data(), n, [](std::uint64_t k) { return k; });
    for (std::size_t i = 0; i < n; ++i) v[i] = value_of(keys[i]);
}

void sort_order(const double* v, std::size_t n, std::size_t* order) {
    if (n < kRadixFrom) {
        std::iota(order, order + n, std::size_t{0});
        std::stable_sort(order, order + n, [v](std::size_t a, std::size_t b) { return v[a] < v[b]; });
        return;
    }
    struct Item {
        std::uint64_t key;
        std::size_t at;
    };
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {key_of(v[i]), i};
    radix_sort(items.data(), n, [](const Item& item) { return item.key; });
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].at;
}

}  // namespace kernels
