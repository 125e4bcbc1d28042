#include "kernels/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace kernels {

namespace {

// Set while a thread runs a task: parallel work started from inside a task runs
// inline instead of waiting for the busy pool.
thread_local bool in_task = false;

// A fixed set of threads that wait for work. After a job a thread keeps
// watching for the next one for a moment (at most kWatch) before it sleeps, so
// a run of short jobs (the passes of one measure, measures called one after
// another) does not pay for waking the threads each time, and an idle pool
// costs no processor time.
//
// A task that throws does not end the process: the first exception is kept,
// the tasks not yet started are skipped, and the caller rethrows it once every
// thread has left the job (the task and what it refers to live on the
// caller's stack until then).
//
// The pool remembers the process that made it: a child made by fork() has
// none of its threads and makes its own pool (the parent's is left alone).
class Pool {
   public:
    static constexpr std::chrono::microseconds kWatch{100};

    // As many threads as the system grants (a limit on threads or memory may
    // grant fewer, or none: the caller then does all the work).
    explicit Pool(std::size_t threads) : owner_(getpid()) {
        try {
            for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { loop(); });
        } catch (const std::system_error&) {
        }
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    bool owned_here() const { return owner_ == getpid(); }

    void run(std::size_t tasks, const std::function<void(std::size_t)>& task) {
        std::lock_guard<std::mutex> one_job(job_mutex_);
        const std::size_t helpers = std::min(threads_.size(), tasks - 1);
        task_ = &task;
        tasks_ = tasks;
        failure_ = nullptr;
        failed_.store(false);
        next_.store(0);
        wanted_.store(helpers);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation_.fetch_add(1);
            if (sleepers_ > 0) wake_.notify_all();
        }
        drain();  // the calling thread works too
        // Every task is taken: helpers that come late stay idle. A helper
        // counts itself busy before it looks at `wanted_`, and the caller
        // clears `wanted_` before it looks at `busy_` (both sequentially
        // consistent), so one of them sees the other.
        wanted_.store(0);
        while (busy_.load() != 0) std::this_thread::yield();
        task_ = nullptr;
        if (failure_) {
            std::exception_ptr failure = failure_;
            failure_ = nullptr;
            std::rethrow_exception(failure);
        }
    }

   private:
    void drain() {
        const bool outer = in_task;
        in_task = true;
        for (std::size_t i = next_.fetch_add(1); i < tasks_; i = next_.fetch_add(1)) {
            if (failed_.load(std::memory_order_relaxed)) continue;
            try {
                (*task_)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failure_mutex_);
                if (!failure_) failure_ = std::current_exception();
                failed_.store(true, std::memory_order_relaxed);
            }
        }
        in_task = outer;
    }

    void loop() {
        std::size_t seen = generation_.load();
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + kWatch;
            while (generation_.load() == seen && !stop_.load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            if (generation_.load() == seen) {
                std::unique_lock<std::mutex> lock(mutex_);
                ++sleepers_;
                wake_.wait(lock, [&] { return stop_.load() || generation_.load() != seen; });
                --sleepers_;
            }
            if (stop_.load()) return;
            seen = generation_.load();
            // Count as busy before taking a slot, so the caller cannot finish
            // between the taking and the work.
            busy_.fetch_add(1);
            std::size_t w = wanted_.load();
            while (w > 0 && !wanted_.compare_exchange_weak(w, w - 1)) {
            }
            if (w > 0) drain();
            busy_.fetch_sub(1);
        }
    }

    pid_t owner_;
    std::vector<std::thread> threads_;
    std::mutex mutex_, job_mutex_, failure_mutex_;
    std::condition_variable wake_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t tasks_ = 0, sleepers_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
    std::atomic<std::size_t> next_{0}, wanted_{0}, busy_{0}, generation_{0};
    std::atomic<bool> stop_{false};
};

// The pool is made on first use and never destroyed: its threads sleep
// through the interpreter's exit. A forked child makes its own; `pool_mutex`
// is held across fork() so that the child never inherits it locked.
std::mutex pool_mutex;
Pool* pool = nullptr;
std::once_flag fork_handlers;

Pool& shared_pool() {
    std::call_once(fork_handlers, [] {
        pthread_atfork([] { pool_mutex.lock(); }, [] { pool_mutex.unlock(); }, [] { pool_mutex.unlock(); });
    });
    std::lock_guard<std::mutex> lock(pool_mutex);
    if (pool == nullptr || !pool->owned_here()) pool = new Pool(worker_count() - 1);
    return *pool;
}

}  // namespace

std::size_t worker_count() {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : (hw > 8 ? 8 : hw);
}

void parallel_for(std::size_t tasks, const std::function<void(std::size_t)>& task) {
    if (tasks == 0) return;
    if (tasks == 1 || worker_count() == 1 || in_task) {
        for (std::size_t i = 0; i < tasks; ++i) task(i);
        return;
    }
    shared_pool().run(tasks, task);
}

}  // namespace kernels
