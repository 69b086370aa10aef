#pragma once
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace vespra::shell {

// Managed state: one shared value per type, registered before the application is built and
// alive until the process ends. Registration happens on the main thread before anything reads.
class StateStore {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    if (!values_.emplace(std::type_index(typeid(T)), std::move(value)).second)
      throw std::logic_error("state registered twice");
  }
  template <class T>
  T& get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) throw std::logic_error("state not registered");
    return *static_cast<T*>(it->second.get());
  }
  template <class T>
  std::shared_ptr<T> shared() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) throw std::logic_error("state not registered");
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace vespra::shell
