#pragma once
// Holds a navigation back while cookie writes are in flight, so the first request of the load
// already carries every cookie set before it.

#include <optional>
#include <string>

namespace shell::webview {

class LoadQueue {
  public:
    void cookie_started() { ++pending_; }

    // The load to start now that the write finished, when it was the last one in flight.
    std::optional<std::string> cookie_finished();

    // The load to start at once, or nullopt when it waits for the cookies (the latest wins).
    std::optional<std::string> navigate(std::string url);

    bool waiting() const { return pending_ > 0; }

  private:
    int pending_ = 0;
    std::optional<std::string> queued_;
};

}  // namespace shell::webview
