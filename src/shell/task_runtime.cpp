/*
 * A fixed pool of detached worker threads takes tasks from one mutex-guarded queue, in first-in,
 * first-out order. spawn appends a task and wakes one worker. The destructor sets stopping and
 * wakes all of them, and each worker keeps running queued tasks until the queue is empty before it
 * exits.
 */
#include "shell/task_runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "shell/detached_thread.hpp"
#include "shell/fatal.hpp"

namespace shell {
namespace {
// Set only on worker threads, which lets block_on refuse to wait from one.
thread_local bool tls_is_worker = false;
}

struct TaskRuntime::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
};

TaskRuntime::TaskRuntime(unsigned workers) : shared_(std::make_shared<Shared>()) {
  for (unsigned i = 0; i < workers; ++i) {
    // Workers hold the shared part themselves, so a task that is still running
    // when the runtime goes away finishes on valid state.
    start_detached_thread("task runtime worker", [shared = shared_] {
      tls_is_worker = true;
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(shared->mutex);
          shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
          // The queue is empty only when stopping was set, so tasks still queued at shutdown run
          // first.
          if (shared->queue.empty()) return;
          task = std::move(shared->queue.front());
          shared->queue.pop_front();
        }
        // Runs outside the lock, so other workers can take tasks meanwhile.
        task();
      }
    });
  }
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
  }
  shared_->wake.notify_one();
}

bool TaskRuntime::on_worker_thread() { return tls_is_worker; }

void TaskRuntime::assert_not_worker() const {
  if (tls_is_worker) fatal("TaskRuntime::block_on called on a worker thread");
}

}  // namespace shell
