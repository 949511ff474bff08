#pragma once
// A value behind a mutex that remembers whether a holder failed inside its
// critical section ("poisoned"), so later holders can tell and react.
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

namespace shell {

inline constexpr std::string_view POISONED_LOCK_TEXT =
    "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_on_entry_) owner_->poisoned_ = true;
    }
    // True when an earlier holder left the critical section by an exception.
    [[nodiscard]] bool poisoned() const { return was_poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          was_poisoned_(owner.poisoned_),
          exceptions_on_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    bool was_poisoned_;
    int exceptions_on_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Lock lock() { return Lock(*this); }

  // Marks the lock poisoned; for tests that need a failed former holder.
  void poison_for_testing() {
    std::lock_guard g(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace shell
