#pragma once
// Values that live for the whole run, one per type. A lookup of a type that was never managed
// is a programming error and stops the program, naming the type by its T::kStateName.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include <fmt/format.h>

#include "shell/support/fatal.hpp"

namespace shell {

class StateRegistry {
  public:
    // Keeps the first value of a type; a later one is discarded. True when stored.
    template <class T>
    bool manage(std::unique_ptr<T> value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
        if (inserted) it->second = std::shared_ptr<void>(std::move(value));
        return inserted;
    }

    // The stored value; it stays at the same place until the program ends.
    template <class T>
    T& state() const {
        std::shared_ptr<void> found;
        {
            std::lock_guard lock(mutex_);
            auto it = values_.find(std::type_index(typeid(T)));
            if (it != values_.end()) found = it->second;
        }
        if (!found) {
            fatal(fmt::format("state() called before manage() for {}", T::kStateName));
        }
        return *static_cast<T*>(found.get());
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
