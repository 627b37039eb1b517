/*
 * Counts cookie writes in flight and keeps only the latest navigation asked for meanwhile,
 * releasing it once the count returns to zero.
 */
#include "shell/webview/load_queue.hpp"

#include <utility>

namespace shell::webview {

std::optional<std::string> LoadQueue::cookie_finished() {
    if (pending_ > 0) --pending_;
    if (pending_ > 0) return std::nullopt;
    return std::exchange(queued_, std::nullopt);
}

std::optional<std::string> LoadQueue::navigate(std::string url) {
    if (pending_ == 0) return url;
    queued_ = std::move(url);
    return std::nullopt;
}

}  // namespace shell::webview
