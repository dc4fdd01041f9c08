#pragma once
// Shared states, one per type, created by setup and kept until the process ends.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vorn {

class StateRegistry {
 public:
  // Registers `state` unless a state of that type exists already (then the new one is dropped).
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard guard(lock_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard guard(lock_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Every state exists before a page can call a command, so a missing one is a programming error.
  template <class T>
  T& get() const {
    auto state = try_get<T>();
    if (!state) std::abort();
    return *state;
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace vorn
