#include "kernels/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace kernels {

namespace {

// Set while a thread runs a task: parallel work started from inside a task runs
// inline instead of waiting for the busy pool.
thread_local bool in_task = false;

// A fixed set of threads that wait for work. The pool remembers the process
// that made it: a child made by fork() has none of its threads and makes its
// own pool (the parent's is left alone).
class Pool {
   public:
    explicit Pool(std::size_t threads) : owner_(getpid()) {
        for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { loop(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    bool owned_here() const { return owner_ == getpid(); }

    void run(std::size_t tasks, const std::function<void(std::size_t)>& task) {
        std::lock_guard<std::mutex> one_job(job_mutex_);
        std::size_t helpers = std::min(threads_.size(), tasks - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            tasks_ = tasks;
            next_.store(0);
            wanted_ = helpers;
            ++generation_;
        }
        for (std::size_t h = 0; h < helpers; ++h) wake_.notify_one();
        drain();  // the calling thread works too
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_ = 0;  // every task is taken: helpers that wake late stay idle
        done_.wait(lock, [this] { return busy_ == 0; });
        task_ = nullptr;
    }

   private:
    void drain() {
        in_task = true;
        for (std::size_t i = next_.fetch_add(1); i < tasks_; i = next_.fetch_add(1)) (*task_)(i);
        in_task = false;
    }
    void loop() {
        std::size_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                if (wanted_ == 0) continue;
                --wanted_;
                ++busy_;
            }
            drain();
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    pid_t owner_;
    std::vector<std::thread> threads_;
    std::mutex mutex_, job_mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t tasks_ = 0, wanted_ = 0, busy_ = 0, generation_ = 0;
    std::atomic<std::size_t> next_{0};
    bool stop_ = false;
};

std::mutex pool_mutex;
Pool* pool = nullptr;  // made on first use; a forked child makes its own

Pool& shared_pool() {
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
