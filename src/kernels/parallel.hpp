// Running independent pieces of a kernel on several cores.
//
// Results never depend on the number of cores: work is cut into pieces whose
// bounds depend only on the input size, every piece writes its own slot, and
// slots are combined in piece order by the caller.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace kernels {

// Threads used for parallel work (the machine's cores, at most 8).
std::size_t worker_count();

// Runs task(0) .. task(tasks - 1), spread over the worker threads; returns when
// all are done. When a task throws, the tasks not yet started are skipped and
// the first exception is rethrown here once no thread runs a task any more.
void parallel_for(std::size_t tasks, const std::function<void(std::size_t)>& task);

// The same with at most `at_once` tasks (at least one) running at a time, for
// tasks whose working memory should not be multiplied by every core. Task t
// runs in lane t % lanes, so what each task computes does not depend on the
// number of lanes.
inline void parallel_for_at_most(std::size_t tasks, std::size_t at_once,
                                 const std::function<void(std::size_t)>& task) {
    const std::size_t lanes = at_once == 0 ? 1 : (at_once < tasks ? at_once : tasks);
    parallel_for(lanes, [&](std::size_t lane) {
        for (std::size_t t = lane; t < tasks; t += lanes) task(t);
    });
}

// Pieces of `piece` consecutive items covering n items: piece p is
// [p * piece, min(n, (p + 1) * piece)).
inline std::size_t piece_count(std::size_t n, std::size_t piece) { return n == 0 ? 0 : (n + piece - 1) / piece; }

// Per-piece partial results of fn(begin, end) over n items, in piece order.
template <class T, class Fn>
std::vector<T> map_pieces(std::size_t n, std::size_t piece, Fn fn) {
    const std::size_t pieces = piece_count(n, piece);
    std::vector<T> out(pieces);
    parallel_for(pieces, [&](std::size_t p) {
        const std::size_t begin = p * piece, end = begin + piece < n ? begin + piece : n;
        out[p] = fn(begin, end);
    });
    return out;
}

// Items per piece of the per-row reductions.
constexpr std::size_t kRowPiece = std::size_t{1} << 16;

// Sum of fn(begin, end) over pieces of kRowPiece items covering n, added in
// piece order.
template <class Fn>
double sum_pieces(std::size_t n, Fn fn) {
    double total = 0.0;
    for (double s : map_pieces<double>(n, kRowPiece, fn)) total += s;
    return total;
}

}  // namespace kernels
