#include "kernels/central_moments.hpp"

#include "kernels/parallel.hpp"

#include <algorithm>
#include <cmath>

namespace kernels {

namespace {

constexpr int kLanes = 8;

// Moments of x[begin, end) read with a stride, two passes over the piece.
Moments piece_moments(const double* x, std::size_t begin, std::size_t end, std::size_t stride) {
    double acc[kLanes] = {};
    std::size_t cnt[kLanes] = {};
    std::size_t i = begin;
    for (; i + kLanes <= end; i += kLanes)
        for (int t = 0; t < kLanes; ++t) {
            const double v = x[(i + t) * stride];
            const bool present = v == v;
            acc[t] += present ? v : 0.0;
            cnt[t] += present;
        }
    for (; i < end; ++i) {
        const double v = x[i * stride];
        if (v == v) {
            acc[0] += v;
            ++cnt[0];
        }
    }
    Moments m;
    double sum = 0.0;
    for (int t = 0; t < kLanes; ++t) {
        sum += acc[t];
        m.n += cnt[t];
    }
    if (m.n == 0) return m;
    m.mean = sum / static_cast<double>(m.n);
    double a2[kLanes] = {}, a3[kLanes] = {}, a4[kLanes] = {};
    i = begin;
    for (; i + kLanes <= end; i += kLanes)
        for (int t = 0; t < kLanes; ++t) {
            const double v = x[(i + t) * stride];
            const double d = v == v ? v - m.mean : 0.0;
            const double d2 = d * d;
            a2[t] += d2;
            a3[t] += d2 * d;
            a4[t] += d2 * d2;
        }
    for (; i < end; ++i) {
        const double v = x[i * stride];
        if (v != v) continue;
        const double d = v - m.mean, d2 = d * d;
        a2[0] += d2;
        a3[0] += d2 * d;
        a4[0] += d2 * d2;
    }
    for (int t = 0; t < kLanes; ++t) {
        m.m2 += a2[t];
        m.m3 += a3[t];
        m.m4 += a4[t];
    }
    return m;
}

}  // namespace

Moments merge(const Moments& a, const Moments& b) {
    if (a.n == 0) return b;
    if (b.n == 0) return a;
    const double na = static_cast<double>(a.n), nb = static_cast<double>(b.n), n = na + nb;
    const double delta = b.mean - a.mean, d2 = delta * delta;
    Moments m;
    m.n = a.n + b.n;
    m.mean = a.mean + delta * nb / n;
    m.m2 = a.m2 + b.m2 + d2 * na * nb / n;
    m.m3 = a.m3 + b.m3 + d2 * delta * na * nb * (na - nb) / (n * n) + 3.0 * delta * (na * b.m2 - nb * a.m2) / n;
    m.m4 = a.m4 + b.m4 + d2 * d2 * na * nb * (na * na - na * nb + nb * nb) / (n * n * n) +
           6.0 * d2 * (na * na * b.m2 + nb * nb * a.m2) / (n * n) + 4.0 * delta * (na * b.m3 - nb * a.m3) / n;
    return m;
}

std::vector<Moments> central_moments(const std::vector<const double*>& samples,
                                     const std::vector<std::size_t>& sizes) {
    // One task per (sample, piece); each sample's pieces merged in order.
    std::vector<std::size_t> first(samples.size() + 1, 0);
    for (std::size_t s = 0; s < samples.size(); ++s) first[s + 1] = first[s] + piece_count(sizes[s], kRowPiece);
    std::vector<Moments> parts(first.back());
    parallel_for(parts.size(), [&](std::size_t task) {
        std::size_t s = 0;
        while (first[s + 1] <= task) ++s;
        const std::size_t p = task - first[s];
        const std::size_t begin = p * kRowPiece, end = std::min(sizes[s], begin + kRowPiece);
        parts[task] = piece_moments(samples[s], begin, end, 1);
    });
    std::vector<Moments> out(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s)
        for (std::size_t t = first[s]; t < first[s + 1]; ++t) out[s] = merge(out[s], parts[t]);
    return out;
}

Moments central_moments(const double* x, std::size_t n) {
    return central_moments(std::vector<const double*>{x}, std::vector<std::size_t>{n})[0];
}

std::vector<Moments> column_moments(const double* rows, std::size_t n, std::size_t k) {
    // Pieces of rows; within a piece each column is read with stride k.
    const std::size_t piece = std::max<std::size_t>(1024, kRowPiece / (k ? k : 1));
    const std::size_t pieces = piece_count(n, piece);
    std::vector<Moments> parts(pieces * k);
    parallel_for(pieces, [&](std::size_t p) {
        const std::size_t begin = p * piece, end = std::min(n, begin + piece);
        for (std::size_t j = 0; j < k; ++j) parts[p * k + j] = piece_moments(rows + j, begin, end, k);
    });
    std::vector<Moments> out(k);
    for (std::size_t p = 0; p < pieces; ++p)
        for (std::size_t j = 0; j < k; ++j) out[j] = merge(out[j], parts[p * k + j]);
    return out;
}

}  // namespace kernels
