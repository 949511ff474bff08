#pragma once
// The main-thread contract of the backend.
//
// GTK and WebKit are touched only on the main thread, the thread that built
// the application and runs its event loop. Every function that touches them
// calls assert_main_thread(). Work from other threads reaches the main thread
// through post_to_main(), the one primitive that crosses over; calls that need
// an answer use run_on_main(), which waits for it (and runs directly when
// already on the main thread, so the main thread never waits for itself).
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell::gtk {

// Marks the calling thread as the main thread; once, before anything else.
void mark_main_thread();
[[nodiscard]] bool on_main_thread();
// Ends the program when called off the main thread: a programming fault.
void assert_main_thread(const char* what);
void assert_not_main_thread(const char* what);

// Queues work for the main loop. Safe from any thread; never runs inline.
void post_to_main(std::function<void()> work);

// Runs work on the main thread and returns its result.
template <class F>
auto run_on_main(F work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return work();
  auto job = std::make_shared<std::packaged_task<R()>>(std::move(work));
  auto result = job->get_future();
  post_to_main([job] { (*job)(); });
  return result.get();
}

}  // namespace shell::gtk
