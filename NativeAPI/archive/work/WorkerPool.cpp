/*
 * Runs queued tasks on a fixed set of threads. submit appends under the mutex and wakes one
 * worker, whose run loop takes the oldest task; join sets the stop flag, empties the queue and
 * waits for the threads.
 */
#include "work/WorkerPool.h"

#include <utility>

WorkerPool::WorkerPool(std::size_t workers) {
    threads_.reserve(workers == 0 ? 1 : workers);
    try {
        for (std::size_t i = 0; i < (workers == 0 ? 1 : workers); ++i) {
            threads_.emplace_back([this, i] { run(i); });
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, and destroying a joinable
        // std::thread would terminate the process.
        join();
        throw;
    }
}

WorkerPool::~WorkerPool() {
    join();
}

void WorkerPool::join() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void WorkerPool::submit(Task task) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::run(std::size_t worker) {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Called without the lock, so other workers can take tasks meanwhile.
        task(worker);
    }
}
