#include "shell/detached_thread.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace shell {
namespace {

struct Seen {
  std::thread::id thread;
  std::size_t stack_bytes = 0;
  int owned = 0;
};

std::size_t own_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// A body that owns what it was handed runs on a thread of its own, with at
// least the stack it asked for (32 MiB is above any default stack size).
TEST(DetachedThread, RunsAnOwningBodyWithTheStackAskedFor) {
  for (std::size_t asked : {std::size_t{0}, std::size_t{8} << 20, std::size_t{32} << 20}) {
    std::promise<Seen> seen;
    auto result = seen.get_future();
    start_detached_thread(
        "test thread",
        [seen = std::move(seen), owned = std::make_unique<int>(7)]() mutable {
          seen.set_value(Seen{std::this_thread::get_id(), own_stack_size(), *owned});
        },
        asked);
    Seen got = result.get();
    EXPECT_NE(got.thread, std::this_thread::get_id()) << asked;
    EXPECT_GE(got.stack_bytes, asked) << asked;
    EXPECT_EQ(got.owned, 7) << asked;
  }
}

}  // namespace
}  // namespace shell
