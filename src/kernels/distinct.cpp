#include "kernels/distinct.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kernels {

namespace {

template <class T>
std::size_t runs_of_sorted(std::vector<T>& v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t runs = 1;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i] != v[i - 1]) ++runs;  // -0.0 == 0.0 sort together and compare equal
    return runs;
}

}  // namespace

std::size_t count_distinct(const double* x, std::size_t n, bool count_missing) {
    std::vector<double> present;
    present.reserve(n);
    bool any_missing = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]))
            any_missing = true;
        else
            present.push_back(x[i]);
    }
    return runs_of_sorted(present) + (count_missing && any_missing ? 1 : 0);
}

std::size_t count_distinct(const std::int64_t* x, std::size_t n,
                           std::optional<std::int64_t> missing, bool count_missing) {
    std::vector<std::int64_t> present;
    present.reserve(n);
    bool any_missing = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (missing && x[i] == *missing)
            any_missing = true;
        else
            present.push_back(x[i]);
    }
    return runs_of_sorted(present) + (count_missing && any_missing ? 1 : 0);
}

}  // namespace kernels
