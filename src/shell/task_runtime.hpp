#pragma once
// The background task runtime: a few worker threads for asynchronous work.
// A plain thread can block on a task; a worker never may (it could wait on
// itself), which block_on checks.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 2);
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime();

  // Runs the task on a worker; nobody waits for it. Safe from any thread.
  void spawn(std::function<void()> task);

  // Runs the task on a worker and waits for its result. Not from a worker.
  template <class F>
  auto block_on(F task) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    assert_not_worker();
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(task));
    auto result = job->get_future();
    spawn([job] { (*job)(); });
    return result.get();
  }

  [[nodiscard]] static bool on_worker_thread();

 private:
  void assert_not_worker() const;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace shell
