#pragma once
// The shell's own event bus: listeners by event name, payloads as JSON text. Listeners run
// synchronously on the emitting thread, in registration order.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace shell {

struct Event {
    std::string name;
    std::string payload;  // JSON text
};

class EventBus {
  public:
    using Listener = std::function<void(const Event&)>;

    uint64_t listen(std::string name, Listener listener);
    void unlisten(uint64_t id);
    void emit(const std::string& name, std::string payload);

  private:
    struct Entry {
        uint64_t id;
        std::string name;
        std::shared_ptr<Listener> listener;
    };
    std::mutex mutex_;
    uint64_t next_id_ = 1;
    std::vector<Entry> entries_;
};

}  // namespace shell
