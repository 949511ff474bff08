#pragma once
// Managed state: one value per type, registered once before the event loop
// and reachable from every thread that holds the app handle.
#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "shell/fatal.hpp"

namespace shell {

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) fatal("managed state registered twice: " + std::string(typeid(T).name()));
  }

  template <class T>
  [[nodiscard]] T& get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) fatal("managed state missing: " + std::string(typeid(T).name()));
    return *std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  [[nodiscard]] bool has() const {
    return values_.contains(std::type_index(typeid(T)));
  }

 private:
  // Written only while the application is assembled, read-only afterwards.
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
