/*
 * Keeps listeners in one mutex-guarded list tagged with increasing ids, and emit calls the ones
 * whose name matches on the emitting thread, in registration order, after the lock is released.
 */
#include "shell/core/events.hpp"

#include <algorithm>
#include <memory>

namespace shell {

uint64_t EventBus::listen(std::string name, Listener listener) {
    std::lock_guard lock(mutex_);
    uint64_t id = next_id_++;
    // Held through shared_ptr so that the snapshot taken in emit keeps a listener alive while it
    // runs, even when it is unlistened meanwhile.
    entries_.push_back({id, std::move(name), std::make_shared<Listener>(std::move(listener))});
    return id;
}

void EventBus::unlisten(uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void EventBus::emit(const std::string& name, std::string payload) {
    // Copy the matching listeners first so a listener may listen or unlisten without deadlock.
    std::vector<std::shared_ptr<Listener>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name == name) matching.push_back(e.listener);
    }
    Event event{name, std::move(payload)};
    // A listener unlistened during this emit still runs here, and one added during it does not.
    for (const auto& l : matching) (*l)(event);
}

}  // namespace shell
