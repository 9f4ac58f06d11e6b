#pragma once

// The threads of one call, started only when a request asks for more than one. Workers run tasks
// in the order they were handed out; what a task finds goes into the task's own state, which the
// calling thread reads once it sees the task done. The pool neither raises records nor talks to
// the host: that stays with the calling thread.
//
// Every worker is joined by the destructor, whether the call succeeds, fails or unwinds through
// an exception, so no thread outlives the call that made it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
  public:
    using Task = std::function<void(std::size_t worker)>;

    // Starts `workers` threads (at least 1). std::system_error when one cannot be started; the
    // ones started are joined first.
    explicit WorkerPool(std::size_t workers);
    // Drops the tasks not yet begun, waits for the running ones and joins every worker.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t size() const { return threads_.size(); }

    // Queues `task`, which is called with the index of the worker that runs it (for state kept
    // per worker). A task must not throw: it keeps its failure for the calling thread.
    void submit(Task task);

    // What the destructor does, for an owner that must know every worker stopped before it
    // undoes what they did; the pool takes no task after it.
    void join() noexcept;

  private:
    void run(std::size_t worker);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
