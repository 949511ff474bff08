#include "shell/detached_thread.hpp"

#include <pthread.h>

#include <memory>
#include <string>
#include <system_error>

#include "shell/fatal.hpp"

namespace shell {
namespace {

using Body = std::move_only_function<void()>;

[[noreturn]] void start_failed(std::string_view what, int error) {
  fatal(std::string(what) + ": thread could not be started: " + std::system_category().message(error));
}

// pthread rather than std::thread: only pthread takes a stack size.
class Attributes {
 public:
  explicit Attributes(std::string_view what) {
    if (int rc = pthread_attr_init(&attr_); rc != 0) start_failed(what, rc);
  }
  ~Attributes() { pthread_attr_destroy(&attr_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
};

// An exception that leaves the body ends the program, as with std::thread.
void* run_body(void* arg) noexcept {
  std::unique_ptr<Body> body(static_cast<Body*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

void start_detached_thread(std::string_view what, Body body, std::size_t stack_bytes) {
  Attributes attributes(what);
  if (int rc = pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED); rc != 0)
    start_failed(what, rc);
  if (stack_bytes != 0)
    if (int rc = pthread_attr_setstacksize(attributes.get(), stack_bytes); rc != 0) start_failed(what, rc);
  auto owned = std::make_unique<Body>(std::move(body));
  pthread_t thread;
  if (int rc = pthread_create(&thread, attributes.get(), &run_body, owned.get()); rc != 0) start_failed(what, rc);
  (void)owned.release();  // the new thread owns it now
}

}  // namespace shell
