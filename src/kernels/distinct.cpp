/*
 * Counts the distinct values of a double or int64 column, optionally stopping once the count
 * passes a limit. Each value becomes a 64-bit key fed to KeySet, which deduplicates first through
 * a short list and then through a hash table. Missing values (NaN, or the given int64 value)
 * bypass the set and add one to the count only when count_missing is set. The count is checked
 * after every row, so a limited count returns limit + 1 as soon as that many values are seen.
 */
#include "kernels/distinct.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kernels {

namespace {

// The largest size_t: stop is left equal to it, so counting in practice runs to the end of the
// column.
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// The distinct 64-bit keys met so far, up to a limit: a few are kept in a
// short list searched in turn, more in an open-addressing table that grows
// with them (never beyond twice the limit's worth of slots).
class KeySet {
   public:
    explicit KeySet(std::size_t limit) : limit_(limit) {}

    std::size_t size() const { return size_; }

    void insert(std::uint64_t key) {
        if (table_.empty()) {
            for (std::size_t i = 0; i < size_; ++i)
                if (few_[i] == key) return;
            // The short list avoids hashing for up to kFew distinct keys; the ninth distinct key
            // moves all of them into a 64-slot table before being placed.
            if (size_ < kFew) {
                few_[size_++] = key;
                return;
            }
            grow();  // moves the short list into the table
        }
        if (place(key)) ++size_;
        // Growing keeps the table at most half full, so place always finds a free slot: with 64
        // slots, the 33rd key doubles it to 128. Growth stops once size exceeds the limit, when
        // the caller returns anyway.
        if (2 * size_ > table_.size() && size_ <= limit_) grow();
    }

   private:
    static constexpr std::size_t kFew = 8;

    // Xor-shift and multiply spread the key's high bits into the low bits that the power-of-two
    // mask keeps.
    static std::size_t mix(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }

    // True when the key was not there yet.
    bool place(std::uint64_t key) {
        // The table size is always a power of two (64, then doubled), so the mask wraps linear
        // probing around the end.
        const std::size_t mask = table_.size() - 1;
        for (std::size_t slot = mix(key) & mask;; slot = (slot + 1) & mask) {
            if (!used_[slot]) {
                used_[slot] = 1;
                table_[slot] = key;
                return true;
            }
            if (table_[slot] == key) return false;
        }
    }

    void grow() {
        std::vector<std::uint64_t> keys;
        keys.reserve(size_);
        if (table_.empty()) {
            keys.assign(few_, few_ + size_);
        } else {
            for (std::size_t s = 0; s < table_.size(); ++s)
                if (used_[s]) keys.push_back(table_[s]);
        }
        const std::size_t slots = std::max<std::size_t>(64, table_.size() * 2);
        table_.assign(slots, 0);
        used_.assign(slots, 0);
        for (std::uint64_t k : keys) place(k);
    }

    std::size_t limit_;
    std::size_t size_ = 0;
    std::uint64_t few_[kFew] = {};
    std::vector<std::uint64_t> table_;
    std::vector<unsigned char> used_;
};

// 0.0 and -0.0 share one key.
std::uint64_t key_of(double v) {
    // -0.0 == 0.0 holds, so negative zero is rewritten to +0.0 and both get one bit pattern.
    if (v == 0.0) v = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

std::size_t count_distinct_upto(const double* x, std::size_t n, bool count_missing,
                                std::size_t limit) {
    KeySet seen(limit);
    bool any_missing = false;
    // With limit 3, stop is 4: the count returns 4 as soon as a fourth distinct value appears,
    // meaning more than 3.
    const std::size_t stop = limit == kNoLimit ? limit : limit + 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i])) {
            any_missing = true;
        } else {
            seen.insert(key_of(x[i]));
        }
        if (seen.size() + (count_missing && any_missing ? 1 : 0) >= stop) return stop;
    }
    return seen.size() + (count_missing && any_missing ? 1 : 0);
}

std::size_t count_distinct_upto(const std::int64_t* x, std::size_t n,
                                std::optional<std::int64_t> missing, bool count_missing,
                                std::size_t limit) {
    KeySet seen(limit);
    bool any_missing = false;
    const std::size_t stop = limit == kNoLimit ? limit : limit + 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (missing && x[i] == *missing) {
            any_missing = true;
        } else {
            // The cast is one-to-one, so distinct int64 values stay distinct keys.
            seen.insert(static_cast<std::uint64_t>(x[i]));
        }
        if (seen.size() + (count_missing && any_missing ? 1 : 0) >= stop) return stop;
    }
    return seen.size() + (count_missing && any_missing ? 1 : 0);
}

std::size_t count_distinct(const double* x, std::size_t n, bool count_missing) {
    return count_distinct_upto(x, n, count_missing, kNoLimit);
}

std::size_t count_distinct(const std::int64_t* x, std::size_t n,
                           std::optional<std::int64_t> missing, bool count_missing) {
    return count_distinct_upto(x, n, missing, count_missing, kNoLimit);
}

}  // namespace kernels
