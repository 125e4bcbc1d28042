// Runs one scenario of the kernels' thread pool, named by the first argument;
// prints what the pytest side checks and exits 0, or fails loudly.
#include "kernels/parallel.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using kernels::parallel_for;

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Sum of 0 .. n-1 over pieces, through the pool.
unsigned long long pooled_sum(std::size_t n, std::size_t piece) {
    unsigned long long total = 0;
    for (unsigned long long s : kernels::map_pieces<unsigned long long>(n, piece, [](std::size_t b, std::size_t e) {
             unsigned long long t = 0;
             for (std::size_t i = b; i < e; ++i) t += i;
             return t;
         }))
        total += s;
    return total;
}

bool sum_ok(std::size_t n, std::size_t piece) {
    return pooled_sum(n, piece) == static_cast<unsigned long long>(n) * (n - 1) / 2;
}

// A task that throws, on whichever thread runs it: the caller gets the
// exception once no task runs any more, and the pool keeps working.
int throwing(bool allocation) {
    for (std::size_t bad : {std::size_t{0}, std::size_t{5}, std::size_t{63}}) {
        std::atomic<int> running{0}, after_return{0};
        try {
            parallel_for(64, [&](std::size_t i) {
                running.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (i == bad) {
                    running.fetch_sub(1);
                    if (allocation) throw std::bad_alloc();
                    throw std::runtime_error("task failed");
                }
                running.fetch_sub(1);
            });
            std::puts("no exception");
            return 1;
        } catch (const std::bad_alloc&) {
            std::printf("caught bad_alloc\n");
        } catch (const std::runtime_error& e) {
            std::printf("caught %s\n", e.what());
        }
        after_return = running.load();
        if (after_return != 0) {
            std::printf("%d tasks still running after the exception\n", after_return.load());
            return 1;
        }
    }
    std::printf("sum after failures %s\n", sum_ok(1000003, 4096) ? "ok" : "wrong");
    return 0;
}

// Many jobs of every size, nested jobs, and two threads sharing the pool.
int stress() {
    bool ok = true;
    for (std::size_t n = 1; n < 3000; n += 7) ok = ok && sum_ok(n * 37, 64);
    std::atomic<unsigned long long> nested{0};
    parallel_for(16, [&](std::size_t) { nested.fetch_add(pooled_sum(10000, 100)); });
    ok = ok && nested.load() == 16ull * (10000ull * 9999 / 2);
    std::atomic<bool> other_ok{true};
    std::thread other([&] {
        for (int r = 0; r < 2000; ++r)
            if (!sum_ok(5000 + r, 128)) other_ok = false;
    });
    for (int r = 0; r < 2000; ++r) ok = ok && sum_ok(7000 + r, 96);
    other.join();
    std::printf("stress %s\n", ok && other_ok ? "ok" : "wrong");
    return 0;
}

// A forked child makes its own pool; the parent's goes on working.
int forked() {
    bool ok = sum_ok(1 << 20, 1 << 12);
    const pid_t child = fork();
    if (child == 0) _exit(sum_ok(1 << 20, 1 << 12) && sum_ok(12345, 100) ? 0 : 3);
    int status = 0;
    waitpid(child, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && sum_ok(99999, 1000);
    std::printf("fork %s\n", ok ? "ok" : "wrong");
    return 0;
}

// Once a job has returned, the waiting threads go to sleep.
int idle() {
    for (int r = 0; r < 50; ++r) sum_ok(1 << 20, 1 << 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("idle cpu %.6f\n", cpu_seconds() - before);
    return 0;
}

// No thread can be started (a limit on threads or memory): the caller does
// all the work.
int no_threads() {
    struct rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    if (pages == 0) {
        std::puts("no /proc");
        return 0;
    }
    // Room for a little more heap, not for a thread's stack.
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2 << 20);
    setrlimit(RLIMIT_AS, &limit);
    std::printf("without threads %s\n", sum_ok(100000, 1000) && sum_ok(777, 10) ? "ok" : "wrong");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* s = argv[1];
    std::printf("workers %zu\n", kernels::worker_count());
    if (!std::strcmp(s, "throw")) return throwing(false);
    if (!std::strcmp(s, "bad_alloc")) return throwing(true);
    if (!std::strcmp(s, "stress")) return stress();
    if (!std::strcmp(s, "fork")) return forked();
    if (!std::strcmp(s, "idle")) return idle();
    if (!std::strcmp(s, "no_threads")) return no_threads();
    return 2;
}
